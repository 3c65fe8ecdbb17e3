#!/usr/bin/env bash
# Builds the BBS name fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# replays every saved regression input, then fuzzes for a bounded time from the seed corpus.
# Fails on any crash, sanitizer report or wrong name.
#
# Alone, from the repository root:
#   tests/fuzz/run-fuzzer.sh [SECONDS [WORK_DIR]]
# SECONDS defaults to 60; WORK_DIR (objects, fuzzer, grown corpus, crash files) defaults to
# build/fuzz. ctest runs it with 60 seconds and a directory in its build tree. The seeds in
# tests/fuzz/corpus/ are written by tests/fuzz/make-corpus.sh.
#
# A crash leaves its input as WORK_DIR/artifacts/crash-<sha1>. Once the fault is understood,
# copy that file into tests/fuzz/regressions/ so that every later run replays it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
work=${2:-$root/build/fuzz}
compiler=${FUZZ_CXX:-clang++}

case $seconds in
  # libFuzzer takes 0 as "no limit".
  '' | *[!0-9]* | 0) echo "run-fuzzer: SECONDS must be a whole number above 0, not '$seconds'" >&2
    exit 2 ;;
esac
if ! command -v "$compiler" >/dev/null; then
  echo "run-fuzzer: $compiler not found (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 2
fi

# Everything the target reaches, built with the same sanitizers: the name building, the walk
# of the BBS that the preview of tolvanex-list takes, its lines, the backup code that a run
# against a backup reaches, and all of the platform layer: every source but the programs' mains.
sources=(
  "$here/bbs_names_fuzzer.cc"
  "$root/src"/bbsdata/*.cc
  "$root/src"/lastread/*.cc
  "$root/src"/platform/*.cc
)
for source in "$root/src"/list/*.cc; do
  [[ $source == */list_main.cc ]] || sources+=("$source")
done

mkdir -p "$work/objects" "$work/corpus" "$work/artifacts"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$root/src" -DTOLVANEX_VERSION=\"fuzz\"
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
       -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
objects=()
running=0
for source in "${sources[@]}"; do
  object="$work/objects/$(basename "${source%.cc}").o"
  objects+=("$object")
  # Two compiles at a time, one per core; a failed compile stops the script (set -e).
  if ((running == 2)); then wait -n; running=$((running - 1)); fi
  # Warnings stop the build of the target; in the product's sources clang only shows them,
  # since the product's own build (g++) is the one that holds them to -Werror.
  strict=()
  [[ $source == "$here"/* ]] && strict=(-Werror)
  "$compiler" "${flags[@]}" "${strict[@]}" -c "$source" -o "$object" &
  running=$((running + 1))
done
while ((running > 0)); do wait -n; running=$((running - 1)); done
"$compiler" -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$work/bbs_names_fuzzer"

# Value profiles steer the mutations toward the length and offset comparisons, where the
# boundaries are: a read one byte past a record's end is found in seconds rather than minutes.
fuzzer_options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -use_value_profile=1
                -print_final_stats=1 -artifact_prefix="$work/artifacts/")

regressions=()
for file in "$here/regressions"/*; do
  if [[ -f $file && $(basename "$file") != README.md ]]; then regressions+=("$file"); fi
done
if ((${#regressions[@]} > 0)); then
  echo "run-fuzzer: replaying ${#regressions[@]} regression input(s)"
  "$work/bbs_names_fuzzer" "${fuzzer_options[@]}" "${regressions[@]}"
fi

echo "run-fuzzer: fuzzing for $seconds s"
# New inputs go to the work corpus (first directory); the seeds in the repository stay as they are.
if ! "$work/bbs_names_fuzzer" "${fuzzer_options[@]}" -max_total_time="$seconds" \
    "$work/corpus" "$here/corpus"; then
  echo "run-fuzzer: the fuzzer found a failing input; see $work/artifacts/" >&2
  exit 1
fi
