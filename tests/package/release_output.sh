#!/usr/bin/env bash
# scripts/release and its whole output: exactly the files a release holds; each tarball's
# layout; each static program free of any file of the system, run in a chroot that holds only
# that program and a small BBS (foreign ones under qemu-user through binfmt_misc, which must
# have the fix-binary flag), its error stop resolved with the target's addr2line; lintian and
# rpmlint clean; the sums right; the files each form installs (and cmake --install) exactly those
# that README.md's tables give; the tarball's README fit for the tarball; and a second release,
# from a copy of the tree in another place, byte for byte the same.
#
# Usage: release_output.sh SOURCE-DIR WORK-DIR
# Exit status 77 (skipped): every check ran but the chroot runs, which need root.
set -uo pipefail
source_dir=$1 work=$2

# The programs a release ships, each with its man page of the same name in section 1. This
# list is the only place in the test that names them.
programs=(tolvanex tolvanex-list)

failures=0
Fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ -z "${SOURCE_DATE_EPOCH:-}" ] && ! git -C "$source_dir" rev-parse HEAD >/dev/null 2>&1; then
  echo "SKIP: $source_dir is not a git checkout, and SOURCE_DATE_EPOCH is not set"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
# shellcheck source=../../scripts/demo-bbs.sh
source "$source_dir/scripts/demo-bbs.sh"

if ! "$source_dir/scripts/release" "$work/first" >"$work/first.log" 2>&1; then
  cat "$work/first.log"
  echo "FAIL: scripts/release" >&2
  exit 1
fi
dist=$work/first/dist
version=$(sed -n 's/^project(tolvanex VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

# --- Every file, and nothing else -------------------------------------------------------

# ARCH  ELF machine (readelf)  static-pie?  binfmt_misc entry  binutils prefix
architectures=(
  "amd64 X86-64 yes - -"
  "i386 80386 yes qemu-i386 -"
  "armhf ARM no qemu-arm arm-linux-gnueabihf-"
  "arm64 AArch64 yes qemu-aarch64 aarch64-linux-gnu-"
  "s390x S/390 no qemu-s390x s390x-linux-gnu-"
)
expected=SHA256SUMS
for line in "${architectures[@]}"; do
  read -r arch _ <<<"$line"
  expected+=$'\n'"tolvanex-$version-linux-$arch.tar.gz"
done
for arch in amd64 i386 armhf arm64; do expected+=$'\n'"tolvanex_$version-1_$arch.deb"; done
for arch in x86_64 aarch64; do expected+=$'\n'"tolvanex-$version-1.$arch.rpm"; done
expected=$(LC_ALL=C sort <<<"$expected")
actual=$(cd "$dist" && LC_ALL=C ls -A)
[ "$actual" = "$expected" ] ||
  Fail "build/dist holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"

# --- The sums ---------------------------------------------------------------------------

summed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | LC_ALL=C sort)
[ "$summed" = "$(grep -vx SHA256SUMS <<<"$expected")" ] ||
  Fail "SHA256SUMS lists:"$'\n'"$summed"
(cd "$dist" && sha256sum --strict -c SHA256SUMS) || Fail "sha256sum -c SHA256SUMS"

# --- What the README says ---------------------------------------------------------------

# ReadmeFiles HEADER [COLUMN]: the files that README.md's table under the line HEADER names (in
# backquotes, in its first cell), of the rows whose cell COLUMN says "yes" (without COLUMN, of
# every row), sorted.
ReadmeFiles() {
  awk -F'|' -v header="$1" -v column="${2:-0}" '
    $0 == header { inside = 1; getline; next }
    inside && !/^\|/ { exit }
    inside && (column == 0 || $(column + 1) ~ /^ *yes *$/) {
      n = split($2, parts, "`")
      for (i = 2; i <= n; i += 2) print parts[i]
    }' "$source_dir/README.md" | LC_ALL=C sort
}
forms_table='| File | What it is | .deb | .rpm | tarball |'
cmake_install_table='| File | What it is |'

# CheckInstalledFiles WHAT FILES HEADER [COLUMN]: the regular files WHAT installs (one a line,
# relative to where it installs) are exactly those of ReadmeFiles HEADER COLUMN.
CheckInstalledFiles() {
  local actual expected
  actual=$(LC_ALL=C sort <<<"$2")
  expected=$(ReadmeFiles "$3" "${4:-}")
  [ -n "$expected" ] || { Fail "README.md has no table headed $3"; return; }
  [ "$actual" = "$expected" ] ||
    Fail "$1 installs:"$'\n'"$actual"$'\n'"README.md's table says:"$'\n'"$expected"
}

# What names the source tree, which a tarball does not hold: its scripts, its build and test
# commands and its folders, and the HTML comments that mark README.md's parts about them.
source_tree='scripts/|cmake|ctest|cpack|(build|src|tests|docs|packaging)/|source tree|<!--'

# CheckTarballReadme README WHAT: the tarball's README is README.md cut down to what the tarball
# holds. No line names the source tree; every line is one of README.md, in its order; and each
# section of README.md (a heading and its text up to the next heading) that names nothing of
# the source tree is there whole (its HTML comments, which no reader sees, aside).
CheckTarballReadme() {
  local readme=$1 what=$2 found
  found=$(grep -inE "$source_tree" "$readme") &&
    Fail "$what names the source tree, which the tarball lacks:"$'\n'"$found"
  # diff itself ends with status 1 here, since lines were left out: its hunks tell.
  found=$(diff "$source_dir/README.md" "$readme" | grep -E '^[0-9,]+[ac]')
  [ -z "$found" ] || Fail "$what has lines that README.md lacks there (diff: $found)"
  found=$(awk -v pattern="$source_tree" '
    function Missing() {
      if (section != "" && !named && index(tarball, section) == 0)
        print substr(section, 1, index(section, "\n") - 1)
      section = ""
      named = 0
    }
    NR == FNR { tarball = tarball $0 "\n"; next }
    /^<!--.*-->$/ { next }
    /^#+ / { Missing() }
    { section = section $0 "\n"; if (tolower($0) ~ pattern) named = 1 }
    END { Missing() }' "$readme" "$source_dir/README.md")
  [ -z "$found" ] || Fail "$what lacks these sections of README.md, or changed them:"$'\n'"$found"
}

# --- The tarballs and their static programs ---------------------------------------------

chroot_runs=1
if [ "$(id -u)" -ne 0 ]; then
  echo "The chroot runs need root: skipped"
  chroot_runs=0
fi

# In a root that holds only the program and the demo BBS: the repair, then an error stop.
ChrootRun_tolvanex() {
  local binary=$1 addr2line=$2 where=$3 status before after address function
  mkdir -p "$where/repair" "$where/stop"
  MakeDemoBbs "$where/repair"
  cp "$binary" "$where/repair/tolvanex"
  before=$(ShowDemoLastReads "$where/repair")
  status=0
  printf y | chroot "$where/repair" /tolvanex >"$where/repair.out" 2>&1 || status=$?
  ((status == 0)) || { cat "$where/repair.out"; Fail "$binary in a chroot: status $status"; }
  after=$(ShowDemoLastReads "$where/repair")
  [ "$after" = $'msgs/general.sql|120 87 342 15\nmsgs/netmail.sql|11 22 33\nmsgs/sysop.sql|9 12\nmsgs/offtopic.sql|(missing)\nmsgs/files.sql|64' ] ||
    Fail "$binary in a chroot: the last-read files before:"$'\n'"$before"$'\n'"after:"$'\n'"$after"

  # A short tarvix.dat: status 100, the address, at least the reader and its two callers, each
  # address a function of the binary.
  cp "$binary" "$where/stop/tolvanex"
  head -c 100 /dev/zero >"$where/stop/tarvix.dat"
  status=0
  printf y | chroot "$where/stop" /tolvanex >"$where/stop.out" 2>&1 || status=$?
  ((status == 100)) || { cat "$where/stop.out"; Fail "$binary error stop: status $status"; }
  address=$(sed -n 's/^Runtime error 100 at \(0x[0-9A-F]\{8\}\)$/\1/p' "$where/stop.out")
  mapfile -t trace < <(sed -n 's/^  \(0x[0-9A-F]\{8\}\)$/\1/p' "$where/stop.out")
  if [ -z "$address" ] || ((${#trace[@]} < 3)) || [ "${trace[0]}" != "$address" ]; then
    cat "$where/stop.out"
    Fail "$binary: the error stop lacks its address or trace"
    return
  fi
  for address in "${trace[@]}"; do
    function=$("$addr2line" -f -e "$binary" "$address" | head -n 1)
    [[ $function != "??"* ]] || Fail "$binary: $addr2line names no function at $address"
  done
  function=$("$addr2line" -C -f -e "$binary" "${trace[0]}" | head -n 1)
  [[ $function == "ReadBaseListName("* ]] ||
    Fail "$binary: the error stop's address ${trace[0]} is in $function, not ReadBaseListName"
}

# In a root that holds only the program and the demo BBS: the list names the files a run would
# open to repair, the preview says what it would do with each base, and nothing changes.
ChrootRun_tolvanex_list() {
  local binary=$1 where=$3 status before after
  mkdir -p "$where"
  MakeDemoBbs "$where"
  cp "$binary" "$where/tolvanex-list"
  before=$(ShowDemoLastReads "$where")
  status=0
  chroot "$where" /tolvanex-list >"$where.list" 2>&1 || status=$?
  ((status == 0)) || { cat "$where.list"; Fail "$binary in a chroot: status $status"; }
  [ "$(cat "$where.list")" = $'/msgs/general.sql\n/msgs/sysop.sql\n/msgs/files.sql' ] ||
    { cat "$where.list"; Fail "$binary in a chroot: not the demo's last-read files"; }
  status=0
  chroot "$where" /tolvanex-list -l >"$where.preview" 2>&1 || status=$?
  ((status == 0)) || { cat "$where.preview"; Fail "$binary -l in a chroot: status $status"; }
  [ "$(tail -n 1 "$where.preview")" = "2 to repair, 1 to leave as it is, 1 to skip (1 missing), 0 to pass over, 1 not in the Squish format" ] ||
    { cat "$where.preview"; Fail "$binary -l in a chroot: not the demo's counts"; }
  after=$(ShowDemoLastReads "$where")
  [ "$after" = "$before" ] || Fail "$binary in a chroot changed the last-read files"
}

for line in "${architectures[@]}"; do
  read -r arch machine static_pie emulator prefix <<<"$line"
  [ "$prefix" != - ] || prefix=
  top=tolvanex-$version-linux-$arch
  tarball=$dist/$top.tar.gz
  [ -f "$tarball" ] || continue
  echo "--- $top.tar.gz"
  listing=$(tar -tzf "$tarball" | LC_ALL=C sort)
  expected_listing="$top/"$'\n'"$top/LICENSE"$'\n'"$top/README.md"$'\n'"$top/bin/"
  for program in "${programs[@]}"; do expected_listing+=$'\n'"$top/bin/$program"; done
  expected_listing+=$'\n'"$top/share/"$'\n'"$top/share/man/"$'\n'"$top/share/man/man1/"
  for program in "${programs[@]}"; do
    expected_listing+=$'\n'"$top/share/man/man1/$program.1.gz"
  done
  expected_listing=$(LC_ALL=C sort <<<"$expected_listing")
  [ "$listing" = "$expected_listing" ] || Fail "$top.tar.gz holds:"$'\n'"$listing"
  CheckInstalledFiles "$top.tar.gz" \
    "$(tar -tvzf "$tarball" | awk '$1 ~ /^-/ { print $6 }' | sed "s|^$top/||")" "$forms_table" 5
  mkdir -p "$work/unpacked"
  tar -C "$work/unpacked" -xzf "$tarball" || { Fail "tar -x $tarball"; continue; }
  CheckTarballReadme "$work/unpacked/$top/README.md" "$top/README.md"
  cmp -s "$work/unpacked/$top/LICENSE" "$source_dir/LICENSE" || Fail "$top: LICENSE"

  for program in "${programs[@]}"; do
    binary=$work/unpacked/$top/bin/$program
    headers=$(readelf -hldW "$binary" 2>&1)
    grep -q "Machine: .*$machine" <<<"$headers" || Fail "$binary is not for $machine"
    ! grep -qE 'INTERP|\(NEEDED\)' <<<"$headers" || Fail "$binary is not static"
    if [ "$static_pie" = yes ]; then
      grep -qE 'Type: +DYN' <<<"$headers" || Fail "$binary is not static-pie"
    else
      grep -qE 'Type: +EXEC' <<<"$headers" || Fail "$binary is not plain static"
    fi
    if [ "$emulator" != - ] && [ -e "/proc/sys/fs/binfmt_misc/$emulator" ] &&
      ! grep -qE '^flags: .*F' "/proc/sys/fs/binfmt_misc/$emulator"; then
      Fail "binfmt_misc runs $emulator without the fix-binary flag: no chroot can run $arch"
      continue
    fi
    if ((chroot_runs)); then
      declare -F "ChrootRun_${program//-/_}" >/dev/null ||
        { Fail "no chroot run for $program in this test"; continue; }
      before_run=$failures
      "ChrootRun_${program//-/_}" "$binary" "${prefix}addr2line" "$work/chroot/$arch/$program"
      if ((failures == before_run)); then
        echo "$arch $program: runs in an empty root"
      elif [ "$emulator" != - ] && [ ! -e "/proc/sys/fs/binfmt_misc/$emulator" ]; then
        echo "(binfmt_misc has no $emulator: scripts/test registers it before the sanitize leg)"
      fi
    fi
  done
done

# --- The packages -----------------------------------------------------------------------

for deb in "$dist"/*.deb; do
  echo "--- ${deb##*/}"
  arch=${deb%.deb}
  arch=${arch##*_}
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || Fail "$deb: Architecture field"
  contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  for program in "${programs[@]}"; do
    grep -qx "./usr/bin/$program" <<<"$contents" || Fail "$deb lacks /usr/bin/$program"
    grep -qx "./usr/share/man/man1/$program.1.gz" <<<"$contents" ||
      Fail "$deb lacks the man page of $program"
  done
  CheckInstalledFiles "${deb##*/}" \
    "$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $6 }' | sed 's|^\./usr/||')" "$forms_table" 3
  report=$(lintian --info --display-info --show-overrides "$deb" 2>&1) || true
  echo "$report"
  ! grep -qE '^[EW]: ' <<<"$report" || Fail "lintian reports errors or warnings on $deb"
done

for rpm in "$dist"/*.rpm; do
  echo "--- ${rpm##*/}"
  arch=${rpm%.rpm}
  arch=${arch##*.}
  [ "$(rpm -qp --qf '%{ARCH}' "$rpm" 2>/dev/null)" = "$arch" ] || Fail "$rpm: architecture"
  contents=$(rpm -qlp "$rpm" 2>/dev/null)
  for program in "${programs[@]}"; do
    grep -qx "/usr/bin/$program" <<<"$contents" || Fail "$rpm lacks /usr/bin/$program"
    grep -qx "/usr/share/man/man1/$program.1.gz" <<<"$contents" ||
      Fail "$rpm lacks the man page of $program"
  done
  CheckInstalledFiles "${rpm##*/}" "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" \
    2>/dev/null | awk '$1 ~ /^-/ { print $2 }' | sed 's|^/usr/||')" "$forms_table" 4
  report=$(rpmlint -r "$source_dir/packaging/tolvanex.rpmlintrc" "$rpm" 2>&1) || true
  echo "$report"
  grep -qE '\b0 errors, 0 warnings\b' <<<"$report" || Fail "rpmlint on $rpm is not clean"
done

# --- cmake --install --------------------------------------------------------------------

# Every install rule of a plain build, as README.md's instructions for the sources run them.
echo "--- cmake --install"
if cmake --install "$work/first/release-builds/amd64" --prefix "$work/cmake-install" \
  >"$work/cmake-install.log" 2>&1; then
  CheckInstalledFiles "cmake --install" \
    "$(cd "$work/cmake-install" && find . -type f -printf '%P\n')" "$cmake_install_table"
else
  cat "$work/cmake-install.log"
  Fail "cmake --install of the amd64 build"
fi

# --- The same release from another place -----------------------------------------------

# The tree as it is (changes not yet committed included), copied without its build trees,
# and built with the first release's time.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
copy=$work/elsewhere/a-copy-of-the-tree
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 -I{} sh -c 'test -e "{}" && printf "%s\0" "{}"' | tar --null -T - -cf -) |
  tar -C "$copy" -xf -
if ! "$copy/scripts/release" "$work/elsewhere/out" >"$work/second.log" 2>&1; then
  cat "$work/second.log"
  Fail "scripts/release from $copy"
else
  for file in "$dist"/*; do
    cmp "$file" "$work/elsewhere/out/dist/${file##*/}" ||
      Fail "${file##*/} differs between the two releases"
  done
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
if ((!chroot_runs)); then
  echo "SKIP: all else passed; the chroot runs need root"
  exit 77
fi
echo "the release is whole, static, clean and reproducible"
