// The lines of the table of mounts as the preview reads them to foresee where a run's open for
// writing meets a read-only state: the mount's id and device, its own options and its volume's,
// and the mount id of an open descriptor.
#include "platform/mount_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tolvanex_test {
namespace {

// The id, device and mount options come from the fields before the lone dash, the volume's options
// from the last field after it. "ro" counts only as a whole option between commas, so "rox",
// "robust" and "errors=remount-ro" leave both states false.
TEST(MountLine, ReadsTheIdTheDeviceAndBothReadOnlyStates) {
  struct Case {
    const char* what;
    const char* line;
    std::uint64_t id;
    std::uint32_t major, minor;
    bool mount_read_only, volume_read_only;
    bool before_marks;
  } const cases[] = {
      {"a writable volume", "46 27 7:0 / /srv/bbs rw,relatime - ext4 /dev/loop0 rw", 46, 7, 0,
       false, false, true},
      {"a read-only bind mount of a writable volume",
       "50 27 7:0 / /srv/bbs/msg ro,relatime - ext4 /dev/loop0 rw", 50, 7, 0, true, false, false},
      {"a volume mounted read-only", "51 27 7:1 / /srv/bbs ro,relatime - ext4 /dev/loop1 ro", 51, 7,
       1, true, true, true},
      {"an overlay without an upper layer",
       "49 27 0:41 / /srv/bbs rw,relatime - overlay overlay ro,lowerdir=/l1:/l2", 49, 0, 41, false,
       true, true},
      {"tags before the separator",
       "36 35 98:0 /mnt1 /mnt2 ro,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue",
       36, 98, 0, true, false, false},
      {"\"ro\" only at the end of an option",
       "60 1 8:17 / /a rw,noatime - ext4 /dev/sdb1 rw,errors=remount-ro", 60, 8, 17, false, false,
       true},
      {"an option that starts with ro", "61 1 8:18 / /b rox - ext4 /dev/sdb2 robust", 61, 8, 18,
       false, false, true},
      {"names with spaces and a dash, escaped",
       "62 1 0:50 /a\\040-\\040b /mnt/x\\040-\\040y ro - tmpfs my\\040tmp rw", 62, 0, 50, true,
       false, false},
      {"an empty source", "63 1 0:51 / /c ro - tmpfs  ro", 63, 0, 51, true, true, true},
      {"the largest numbers",
       "18446744073709551615 1 4294967295:4294967295 / /e rw - tmpfs none rw", UINT64_MAX,
       UINT32_MAX, UINT32_MAX, false, false, true},
  };
  for (const Case& c : cases) {
    const MountLine line = ReadMountLine(c.line);
    // Stops the whole test at the first line refused, because the fields compared below mean
    // something only when valid is set.
    ASSERT_TRUE(line.valid) << c.what;
    EXPECT_EQ(line.id, c.id) << c.what;
    EXPECT_EQ(line.major, c.major) << c.what;
    EXPECT_EQ(line.minor, c.minor) << c.what;
    EXPECT_EQ(line.mount_read_only, c.mount_read_only) << c.what;
    // With an empty source two spaces stand side by side. Taking them as one separator would make
    // "ro" the source and leave no volume options to read.
    EXPECT_EQ(line.volume_read_only, c.volume_read_only) << c.what;
    // False only where the mount is read-only and its volume is not, as for id 50. It is true for
    // a fully writable line too, so by itself it does not say that anything is read-only.
    EXPECT_EQ(ReadOnlyBeforeMarks(line), c.before_marks) << c.what;
  }
}

// Numbers that do not fit are refused, not wrapped: 18446744073709551616 would otherwise become id
// 0, and 4294967296 major 0.
TEST(MountLine, ALineOfAnotherShapeSaysNothing) {
  const char* const lines[] = {
      "",
      "46",
      "x6 27 7:0 / /a rw - ext4 /dev/loop0 ro",
      "46 27 7-0 / /a rw - ext4 /dev/loop0 ro",
      "46 27 7: / /a rw - ext4 /dev/loop0 ro",
      "46 27 7:0 / /a ro,relatime",                         // cut before the separator
      "46 27 7:0 / /a ro - ext4",                           // cut after the type
      "18446744073709551616 1 7:0 / /a ro - ext4 none ro",  // an id past 64 bits
      "46 1 4294967296:0 / /a ro - ext4 none ro",           // a major past 32 bits
  };
  for (const char* text : lines) {
    const MountLine line = ReadMountLine(text);
    EXPECT_FALSE(line.valid) << '"' << text << '"';
  }
}

// The label must begin a line and digits must fill the rest of it, so "4x" is refused, not read as
// 4. Id 0 is a real answer, so only the return value tells whether one was found.
TEST(MountLine, FindsTheMountIdInADescriptorsStatus) {
  struct Case {
    const char* text;
    bool found;
    std::uint64_t id;
  } const cases[] = {
      {"pos:\t0\nflags:\t02100002\nmnt_id:\t49\nino:\t12\n", true, 49},
      {"pos:\t0\nflags:\t02100002\nmnt_id:\t7", true, 7},  // no line end after it
      {"mnt_id:\t0\n", true, 0},
      {"pos:\t0\nflags:\t02100002\nino:\t12\n", false, 0},
      {"pos:\t0\nmnt_id:\t\nino:\t12\n", false, 0},
      {"pos:\t0\nmnt_id:\t4x\n", false, 0},
      {"pos:\t0\nxmnt_id:\t5\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 12345, so an id left unwritten cannot pass for a found one, not even in the
    // row that expects 0.
    std::uint64_t id = 12345;
    EXPECT_EQ(MountIdInFdInfo(c.text, id), c.found) << c.text;
    // Where nothing is found, the id's content is left unchecked.
    if (c.found) {
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
}

}  // namespace
}  // namespace tolvanex_test
