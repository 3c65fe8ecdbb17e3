#!/usr/bin/env bash
# The Debian package from end to end: a plain release build, `cpack -G DEB`, the control fields
# and the file list, `dpkg -i`, the installed /usr/bin/tolvanex on a small BBS answered with "y"
# through a pipe, an error stop resolved with addr2line, the installed man page, `dpkg -r`.
# The package is removed again whenever this script installed it, also when a check fails.
#
# Usage: package_round_trip.sh SOURCE-DIR WORK-DIR CMAKE CPACK CXX-COMPILER PROJECT-VERSION
# Exit status 77 (skipped): not root, or a tolvanex package from elsewhere is installed.
set -euo pipefail

source_dir=$1 work=$2 cmake=$3 cpack=$4 cxx=$5 version=$6
# The Debian revision of the packages this test builds, so that one left behind by an
# interrupted run is told apart from a tolvanex that somebody installed on purpose.
test_revision=0~packagetest

Fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package with dpkg needs root"
  exit 77
fi

# Other build trees on this machine run this test too, and dpkg's database is shared by all.
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/tolvanex-package-round-trip.lock"
flock -w 600 9 || Fail "another package round trip has held the lock for 10 minutes"

InstalledVersion() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status} ${Version}' tolvanex 2>/dev/null) || return 0
  case $status in
    not-installed*) ;;
    *) echo "${status#* }" ;;
  esac
}

found=$(InstalledVersion)
if [ -n "$found" ]; then
  if [[ $found != *-"$test_revision" ]]; then
    echo "SKIP: tolvanex $found is installed on this machine, not by this test; the round trip"
    echo "would replace it and then remove it. Remove it first (dpkg -r tolvanex) to run this test."
    exit 77
  fi
  echo "Removing tolvanex $found, left behind by an interrupted run of this test"
  dpkg -r tolvanex
fi

installed=0
bbs=
Cleanup() {
  local status=$?
  if ((installed)); then
    echo "Removing the package after a failure"
    dpkg -r tolvanex || status=1
  fi
  [ -z "$bbs" ] || rm -rf "$bbs"
  exit "$status"
}
trap Cleanup EXIT

# --- Build the package -------------------------------------------------------------------

build=$work/build
mkdir -p "$work"
# shellcheck source=build_package.sh
source "$(dirname "$0")/build_package.sh"
BuildPackage "$build" -DCMAKE_CXX_COMPILER="$cxx" -DTOLVANEX_SANITIZE=OFF \
  -DCPACK_DEBIAN_PACKAGE_RELEASE="$test_revision" >/dev/null ||
  Fail "the package build in $build"

architecture=$(dpkg --print-architecture)
deb=$build/tolvanex_${version}-${test_revision}_${architecture}.deb
[ -f "$deb" ] || Fail "no $deb; cpack made: $(cd "$build" && echo *.deb)"

# --- What the package says and holds -----------------------------------------------------

dpkg-deb -I "$deb"
ExpectField() {
  local actual
  actual=$(dpkg-deb -f "$deb" "$1")
  [ "$actual" = "$2" ] || Fail "$1 is '$actual', expected '$2'"
}
ExpectField Package tolvanex
ExpectField Version "$version-$test_revision"
ExpectField Architecture "$architecture"
ExpectField Section utils
ExpectField Priority optional
depends=$(dpkg-deb -f "$deb" Depends)
[[ ", $depends," =~ ,\ libc6[\ ,] ]] || Fail "Depends lacks libc6: '$depends'"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || Fail "no Maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || Fail "no Description"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
expected_files=$'./usr/bin/tolvanex\n./usr/bin/tolvanex-list\n./usr/share/doc/tolvanex/changelog.Debian.gz\n./usr/share/doc/tolvanex/copyright\n./usr/share/lintian/overrides/tolvanex\n./usr/share/man/man1/tolvanex-list.1.gz\n./usr/share/man/man1/tolvanex.1.gz'
[ "$files" = "$expected_files" ] || Fail "the package holds:"$'\n'"$files"

# --- Install and run it ------------------------------------------------------------------

installed=1
dpkg -i "$deb"
[ "$(InstalledVersion)" = "$version-$test_revision" ] || Fail "dpkg does not list the package"
[ -x /usr/bin/tolvanex ] || Fail "no /usr/bin/tolvanex"

bbs=$(mktemp -d "${TMPDIR:-/tmp}/tolvanex-package.XXXXXX")

# The demo BBS of scripts/run: five bases, one of another format, one without a last-read file.
# shellcheck source=../../scripts/demo-bbs.sh
source "$source_dir/scripts/demo-bbs.sh"
MakeDemoBbs "$bbs/bbs"
before=$(ShowDemoLastReads "$bbs/bbs")
[ "$before" = $'msgs/general.sql|0 120 87 342 15\nmsgs/netmail.sql|11 22 33\nmsgs/sysop.sql|7 9 12\nmsgs/offtopic.sql|(missing)\nmsgs/files.sql|64' ] ||
  Fail "the demo BBS is not as expected: $before"

# The installed list names the files a run changes; its preview says what it will do.
(cd "$bbs/bbs" && /usr/bin/tolvanex-list) >"$bbs/list.out" || Fail "tolvanex-list failed"
real=$(realpath "$bbs/bbs")
[ "$(cat "$bbs/list.out")" = "$real/msgs/general.sql"$'\n'"$real/msgs/sysop.sql"$'\n'"$real/msgs/files.sql" ] ||
  Fail "tolvanex-list printed:"$'\n'"$(cat "$bbs/list.out")"
/usr/bin/tolvanex-list -l "$bbs/bbs" | tail -n 1 | grep -qxF '2 to repair, 1 to leave as it is, 1 to skip (1 missing), 0 to pass over, 1 not in the Squish format' ||
  Fail "the preview's counts: $(/usr/bin/tolvanex-list -l "$bbs/bbs")"

status=0
(cd "$bbs/bbs" && printf y | /usr/bin/tolvanex) >"$bbs/run.out" 2>&1 || status=$?
cat "$bbs/run.out"
((status == 0)) || Fail "the installed tolvanex exited with status $status"
grep -qxF 'Run this program? (Y/N): Y' "$bbs/run.out" || Fail "no echoed Y after the prompt"
grep -qxF '* Processing last read pointers ...' "$bbs/run.out" || Fail "no processing line"
after=$(ShowDemoLastReads "$bbs/bbs")
[ "$after" = $'msgs/general.sql|120 87 342 15\nmsgs/netmail.sql|11 22 33\nmsgs/sysop.sql|9 12\nmsgs/offtopic.sql|(missing)\nmsgs/files.sql|64' ] ||
  Fail "the last-read files after the run:"$'\n'"$after"

# An error stop from the installed binary: its address names the function with addr2line, as
# the man page tells the sysop.
mkdir "$bbs/short"
head -c 100 /dev/zero >"$bbs/short/tarvix.dat"
status=0
(cd "$bbs/short" && printf y | /usr/bin/tolvanex) >"$bbs/stop.out" 2>&1 || status=$?
((status == 100)) || { cat "$bbs/stop.out"; Fail "short tarvix.dat: status $status, not 100"; }
address=$(sed -n 's/^Runtime error 100 at \(0x[0-9A-F]\{8\}\)$/\1/p' "$bbs/stop.out")
[ -n "$address" ] || { cat "$bbs/stop.out"; Fail "no 'Runtime error 100 at 0x...' line"; }
function_name=$(addr2line -C -f -e /usr/bin/tolvanex "$address" | head -n 1)
[ "$function_name" = "ReadBaseListName(SquishBaseWalk const&)" ] ||
  Fail "addr2line names $address '$function_name', not the reader of tarvix.dat"

# --- The installed man page --------------------------------------------------------------

page=$(man -w tolvanex) || Fail "man does not find tolvanex"
[ "$page" = /usr/share/man/man1/tolvanex.1.gz ] || Fail "man finds the page at $page"
warnings=$(zcat "$page" | groff -ww -man -Tutf8 -z 2>&1)
[ -z "$warnings" ] || Fail "groff warns on the installed page: $warnings"
MANWIDTH=80 man -l "$page" >"$bbs/page.txt" 2>"$bbs/page.err" || Fail "man -l failed"
[ ! -s "$bbs/page.err" ] || Fail "man -l: $(cat "$bbs/page.err")"
for heading in NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' DIAGNOSTICS CAVEATS 'SEE ALSO'; do
  grep -qx "$heading" "$bbs/page.txt" || Fail "the rendered page lacks $heading"
done

# --- Remove it ---------------------------------------------------------------------------

dpkg -r tolvanex
installed=0
[ -z "$(InstalledVersion)" ] || Fail "dpkg still lists tolvanex after dpkg -r"
[ ! -e /usr/bin/tolvanex ] || Fail "/usr/bin/tolvanex is still there after dpkg -r"
[ ! -e /usr/share/man/man1/tolvanex.1.gz ] || Fail "the man page is still there after dpkg -r"
[ ! -e /usr/bin/tolvanex-list ] || Fail "/usr/bin/tolvanex-list is still there after dpkg -r"
echo "package round trip passed"
