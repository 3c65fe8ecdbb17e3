#!/usr/bin/env bash
# Builds a plain (unsanitized) product and runs the end-to-end tests with it under memcheck:
# any memory error or leak makes the product exit with 99, which fails the test that ran it.
#   e2e_under_valgrind.sh SOURCE-DIR BUILD-DIR CXX-COMPILER E2E-TEST-BINARY
set -euo pipefail
source_dir=$1 build_dir=$2 compiler=$3 e2e_tests=$4

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$compiler" -DTOLVANEX_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target tolvanex

# Some tests run the product as an unprivileged user, and valgrind then opens the binary by
# its path as that user: a copy in a directory anyone may enter works wherever the build lies.
copy=$(mktemp -d "${TMPDIR:-/tmp}/tolvanex-valgrind.XXXXXX")
trap 'rm -rf "$copy"' EXIT
chmod 755 "$copy"
cp "$build_dir/tolvanex" "$copy/tolvanex"

export TOLVANEX_TEST_BINARY="$copy/tolvanex"
# A bare name, found on PATH: the valgrind command is a shell script, which cannot be started
# from an open descriptor as some tests start the product.
export TOLVANEX_TEST_WRAPPER="valgrind --error-exitcode=99 --leak-check=full -q --suppressions=$source_dir/tests/valgrind/loader.supp"
"$e2e_tests"
