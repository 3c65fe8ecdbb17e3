#!/usr/bin/env bash
# README.md and the man page must list the same exit statuses, each with the same errno names,
# and for every status that the errno table in src/platform/io_error.cc gives, exactly the
# names that the table maps to it; the table's catch-all status must say that any other error
# gives it too. So neither document can drift from the other or from the code. The status that
# both programs end a usage error with (src/platform/program_output.cc) must be called a usage
# error in both documents and in tolvanex-list's man page.
#
# Usage: exit_status_docs.sh SOURCE-DIR CXX-COMPILER [README [MAN-PAGE [LIST-MAN-PAGE]]]
# (the compiler's <cerrno> says which words are errno names).
set -euo pipefail
source_dir=$1 cxx=$2
readme=${3:-$source_dir/README.md}
man_page=${4:-$source_dir/docs/tolvanex.1}
list_man_page=${5:-$source_dir/docs/tolvanex-list.1}
table=$source_dir/src/platform/io_error.cc
usage_code=$source_dir/src/platform/program_output.cc
constants=$source_dir/src/platform/io_error.h

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo '#include <cerrno>' | "$cxx" -x c++ -E -dM - |
  awk '$1 == "#define" && $2 ~ /^E[A-Z0-9]+$/ { print $2 }' | sort -u >"$work/errno-names"
[ -s "$work/errno-names" ] || { echo "FAIL: no errno names from $cxx"; exit 1; }

# Each of these prints one "STATUS<TAB>TEXT" line per listed status.

# A table row of the section "## Exit statuses" whose first cell starts with a number.
ReadmeStatuses() {
  awk '/^#+ / { inside = ($0 ~ /^#+ Exit statuses/); next }
       inside && /^[ \t]*\|[ \t`*]*[0-9]/ {
         text = $0; sub(/^[ \t]*\|[ \t`*]*/, "", text)
         status = text; sub(/[^0-9].*/, "", status)
         print status "\t" text }' "$readme"
}

# A .TP item of the section EXIT STATUS of the man page (MAN-PAGE unless given) whose tag
# starts with a number; its text runs to the next paragraph macro.
ManStatuses() {
  awk 'function flush() { if (status != "") print status "\t" text; status = "" }
       /^\.SH/ { flush(); inside = ($0 ~ /^\.SH[ \t]+"?EXIT STATUS/); tag = 0; next }
       !inside { next }
       /^\.TP/ { flush(); tag = 1; next }
       /^\.(PP|P|LP|IP|SS|RS|RE|HP)([ \t]|$)/ { flush(); tag = 0; next }
       tag == 1 {
         text = $0; gsub(/\\f[BIRP]/, "", text); sub(/^\.[A-Z]+[ \t]+/, "", text)
         gsub(/"/, "", text)
         status = text; sub(/[^0-9].*/, "", status)
         tag = 2; next }
       tag == 2 && status != "" { text = text " " $0 }
       END { flush() }' "${1:-$man_page}"
}

# The errno table: the names of every "case" up to a "return" give that status; "default"
# gives the catch-all status, written as "any other". The error numbers that come from
# no errno (constants of io_error.h) are listed with no name.
CodeStatuses() {
  sed -n '/^IoError IoErrorFromErrno(/,/^}/p' "$table" |
    grep -oE 'case +[A-Za-z0-9_]+ *:|default *:|return +[A-Za-z0-9_]+ *;' |
    awk '/^case/ { name = $2; sub(/:.*/, "", name); names = names " " name; next }
         /^default/ { names = names " any other"; next }
         /^return/ { status = $2; sub(/;.*/, "", status)
                     if (status ~ /^[0-9]+$/) print status "\t" names
                     names = "" }'
  grep -oE 'kIo[A-Za-z]+ *= *[0-9]+' "$constants" | awk -F'= *' '$2 != 0 { print $2 "\t" }'
}

# "STATUS: NAME NAME ..." per status, names sorted; "other" stands for a catch-all ("any other
# error", "every other ...").
Normalise() {
  local status text names
  while IFS=$'\t' read -r status text; do
    names=$({ grep -oE '\bE[A-Z0-9]+\b' <<<"$text" || true; } |
      { grep -Fx -f "$work/errno-names" || true; } | sort -u | xargs)
    if grep -qiE '\b(any|every|all) other\b' <<<"$text"; then names="${names:+$names }other"; fi
    echo "$status:${names:+ $names}"
  done | sort -t: -k1,1n
}

ReadmeStatuses | Normalise >"$work/readme"
ManStatuses | Normalise >"$work/man"
CodeStatuses | Normalise | awk -F: '{ names[$1] = names[$1] $2 }
  END { for (s in names) print s ":" names[s] }' | sort -t: -k1,1n >"$work/code"
# The code's lines hold each name once, but a status may have been returned in two places.
while IFS=: read -r status names; do
  names=$(xargs -n1 <<<"$names" | sort -u | xargs)
  echo "$status:${names:+ $names}"
done <"$work/code" >"$work/code.sorted"

status=0
Fail() {
  echo "FAIL: $*"
  status=1
}

for side in readme man; do
  [ -s "$work/$side" ] || Fail "no exit status found in the $side"
  duplicates=$(cut -d: -f1 "$work/$side" | uniq -d | xargs)
  [ -z "$duplicates" ] || Fail "the $side lists status $duplicates more than once"
done

if ! diff_output=$(diff "$work/readme" "$work/man"); then
  Fail "README.md (<) and the man page (>) list different statuses or errno names:"
  echo "$diff_output"
fi

# Every status of the code, with exactly its names (and the catch-all), in both documents.
while IFS=: read -r code_status code_names; do
  for side in readme man; do
    listed=$(grep -E "^$code_status:" "$work/$side" || true)
    if [ -z "$listed" ]; then
      Fail "status $code_status, which the code gives, is missing from the $side"
      continue
    fi
    listed_names=${listed#*:}
    [ "$(xargs <<<"$listed_names")" = "$(xargs <<<"$code_names")" ] ||
      Fail "status $code_status: the code gives it for [$(xargs <<<"$code_names")]," \
        "the $side names [$(xargs <<<"$listed_names")]"
  done
done <"$work/code.sorted"

# The usage error: its status as the code ends it, and each document's text for that status.
usage_status=$(sed -n '/^void EndWithUsageError(/,/^}/p' "$usage_code" |
  grep -oE 'exit\( *[0-9]+ *\)' | grep -oE '[0-9]+' || true)
if [ -z "$usage_status" ]; then
  Fail "no status found in EndWithUsageError ($usage_code)"
else
  for side in README.md "$(basename "$man_page")" "$(basename "$list_man_page")"; do
    case $side in
      README.md) text=$(ReadmeStatuses) ;;
      "$(basename "$man_page")") text=$(ManStatuses) ;;
      *) text=$(ManStatuses "$list_man_page") ;;
    esac
    grep -P "^$usage_status\t" <<<"$text" | grep -qi 'usage' ||
      Fail "$side does not call status $usage_status, which ends a usage error, a usage error"
  done
fi

if ((status == 0)); then
  echo "README.md and the man page agree with each other and with the errno table:"
  cat "$work/readme"
fi
exit "$status"
