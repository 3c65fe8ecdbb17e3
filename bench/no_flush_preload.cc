// For the benchmark only: loaded with LD_PRELOAD into the same release binary, it turns fsync
// and fdatasync into calls that do nothing and succeed, so that one run measures the repair
// with its flushes and without them. Never built into the product or its tests.

extern "C" {

int fsync(int) { return 0; }

int fdatasync(int) { return 0; }

}  // extern "C"
