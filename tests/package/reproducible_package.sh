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
# shellcheck source=build_package.sh
source "$(dirname "$0")/build_package.sh"
Package() {  # Package BUILD-DIR: prints the .deb's path; a failed build ends the test
  BuildPackage "$1" -DCMAKE_CXX_COMPILER="$cxx" ||
    { echo "FAIL: the package build in $1" >&2; exit 1; }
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
