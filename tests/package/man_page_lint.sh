#!/usr/bin/env bash
# The man page must render with no warning from groff and no message from mandoc's lint, at
# any level: both print their findings but groff still exits 0, so any output is a failure.
# Usage: man_page_lint.sh PAGE
set -uo pipefail
page=$1

for tool in groff mandoc; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/test installs it)"
    exit 1
  fi
done

status=0
Check() {
  local output rc=0
  output=$("$@" 2>&1) || rc=$?
  if ((rc != 0)) || [ -n "$output" ]; then
    echo "FAIL: $* (exit status $rc):"
    echo "$output"
    status=1
  else
    echo "clean: $*"
  fi
}

Check groff -ww -man -z "$page"
Check mandoc -T lint -W all "$page"
exit "$status"
