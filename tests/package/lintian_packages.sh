#!/usr/bin/env bash
# lintian on the package for each architecture a sysop installs on: amd64 built natively, i386
# with g++ -m32, arm64 cross-built with clang. Any error or warning fails; deliberate tags are
# overridden inside the package itself. Each package also names its own architecture and
# depends on libc6.
#
# Usage: lintian_packages.sh SOURCE-DIR WORK-DIR CMAKE CPACK CXX-COMPILER
set -euo pipefail
source_dir=$1 work=$2 cmake=$3 cpack=$4 cxx=$5

failures=0
Fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work"
# shellcheck source=build_package.sh
source "$(dirname "$0")/build_package.sh"
for architecture in amd64 i386 arm64; do
  build=$work/$architecture
  case $architecture in
    amd64) configure=(-DCMAKE_CXX_COMPILER="$cxx") ;;
    i386) configure=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/i386-linux-gnu.cmake") ;;
    arm64) configure=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/aarch64-linux-gnu.cmake") ;;
  esac
  if ! deb=$(BuildPackage "$build" "${configure[@]}"); then
    Fail "the $architecture package build"
    continue
  fi
  echo "--- $deb"
  dpkg-deb -f "$deb" Architecture Depends
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
    Fail "$deb: Architecture is $(dpkg-deb -f "$deb" Architecture)"
  [[ ", $(dpkg-deb -f "$deb" Depends)," =~ ,\ libc6\ \( ]] ||
    Fail "$deb: Depends is '$(dpkg-deb -f "$deb" Depends)', not libc6 with a version"
  report=$(lintian --info --display-info --show-overrides "$deb" 2>&1) || true
  echo "$report"
  if grep -E '^[EW]: ' <<<"$report" >/dev/null; then
    Fail "lintian reports errors or warnings on $deb"
  fi
done
((failures == 0)) || exit 1
echo "lintian is clean on the amd64, i386 and arm64 packages"
