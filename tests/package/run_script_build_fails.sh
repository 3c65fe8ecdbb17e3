#!/usr/bin/env bash
# scripts/run must never run an old binary when its build fails: it stops with the build's
# output and a non-zero status. Both ways a sysop meets this are tried on a copy of the source
# tree that holds a stale build/release/tolvanex, which would leave a mark if it ran:
#   - the source does not compile;
#   - (as root) the tree belongs to another user, so the build directory cannot be written.
# Usage: run_script_build_fails.sh SOURCE-DIR WORK-DIR
set -uo pipefail
source_dir=$1 work=$2

rm -rf "$work"
mkdir -p "$work"
chmod 755 "$work"
# Where a stale binary leaves its mark: writable by the other user too.
marks="$work/marks"
mkdir -m 1777 "$marks"
failures=0
Fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A copy of the tree with a stale binary in the place scripts/run builds to.
MakeTree() {
  local tree=$1
  mkdir -p "$tree"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
  mkdir -p "$tree/build/release"
  printf '#!/bin/sh\ntouch "%s/%s"\n' "$marks" "$(basename "$tree")" >"$tree/build/release/tolvanex"
  chmod 755 "$tree/build/release/tolvanex"
}

# Expect: RUN-AS TREE LABEL PATTERN. Runs scripts/run on an empty BBS directory.
Expect() {
  local tree=$1 label=$2 pattern=$3 status=0 output
  shift 3
  output=$(cd "$work" && "$@" "$tree/scripts/run" "$work" </dev/null 2>&1) || status=$?
  ((status != 0)) || Fail "$label: scripts/run ended with status 0"
  [ ! -e "$marks/$(basename "$tree")" ] || Fail "$label: the stale binary ran"
  grep -q -- "$pattern" <<<"$output" || Fail "$label: the build's error is not shown"
  grep -q "nothing was run" <<<"$output" || Fail "$label: no word that nothing was run"
  ((failures == 0)) || printf '%s\n' "--- output of scripts/run ($label):" "$output"
}

MakeTree "$work/broken"
echo '#error this tree does not compile' >>"$work/broken/src/main.cc"
Expect "$work/broken" "source that does not compile" "this tree does not compile"

if [ "$(id -u)" -eq 0 ]; then
  MakeTree "$work/foreign"
  chmod -R a+rX "$work/foreign"
  Expect "$work/foreign" "tree another user owns" "CMake Error" \
    setpriv --reuid=65534 --regid=65534 --clear-groups
else
  echo "SKIP: the tree owned by another user needs root to switch users"
fi

rm -rf "$work"
((failures == 0)) && echo "PASS: scripts/run stops on a failed build and runs nothing"
((failures == 0))
