#!/usr/bin/env bash
# Two release builds of the package from the same sources, in two build directories of
# different names, must give byte-identical .deb files: no build path or build time may reach
# the binary, the man page or the archive. The time stamps come from the last commit.
#
# Usage: reproducible_package.sh SOURCE-DIR WORK-DIR CMAKE CPACK CXX-COMPILER
# Exit status 77 (skipped): the sources are not a git checkout, so there is no commit time.
set -euo pipefail
source_dir=$1 work=$2 cmake=$3 cpack=$4 cxx=$5

if ! SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null); then
  echo "SKIP: $source_dir is not a git checkout; no commit time to build with"
  exit 77
fi
export SOURCE_DATE_EPOCH

rm -rf "$work"
mkdir -p "$work"
Package() {  # Package BUILD-DIR: a release build and its .deb, quietly unless it fails
  local build=$1
  { "$cmake" -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF &&
      "$cmake" --build "$build" && (cd "$build" && "$cpack" -G DEB); } >"$build.log" 2>&1 ||
    { cat "$build.log" >&2; echo "FAIL: the package build in $build" >&2; exit 1; }
  echo "$build"/*.deb
}
first=$(Package "$work/one")
second=$(Package "$work/the-second-build")
echo "built $first and $second (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

if cmp "$first" "$second"; then
  echo "the two packages are identical: $(sha256sum <"$first" | cut -d' ' -f1)"
  exit 0
fi

# Where they differ: the archive members, then the files inside them.
for deb in "$first" "$second"; do
  mkdir -p "$deb.parts" && (cd "$deb.parts" && ar x "$deb")
  dpkg-deb -R "$deb" "$deb.tree"
done
echo "FAIL: the packages differ" >&2
for member in "$first.parts"/*; do
  cmp -s "$member" "$second.parts/${member##*/}" || echo "differing member: ${member##*/}" >&2
done
diff -r "$first.tree" "$second.tree" >&2 || true
diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") >&2 || true
exit 1
