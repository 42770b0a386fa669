#!/usr/bin/env bash
# Builds the module, the host and every test under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite; then builds the tests labelled
# "concurrency" under ThreadSanitizer and runs them again there. Where /dev/shm exists, the
# "concurrency" tests run once more in each build with the temporary folder on that tmpfs, which
# times and renames files unlike a disk. Arguments go to every ctest run.
source "$(dirname "$0")/common.sh"
kpallex_install_packages

# Runs the concurrency tests of a preset with TMPDIR in a fresh folder on /dev/shm.
run_concurrency_on_tmpfs() {
    [ -d /dev/shm ] || return 0
    local folder status=0
    folder=$(mktemp -d /dev/shm/kpallex-tests.XXXXXX)
    TMPDIR="$folder" ctest --preset "$1" -L concurrency "${@:2}" || status=$?
    rm -rf "$folder"
    return "$status"
}

kpallex_build asan
cd "$KPALLEX_ROOT"
ctest --preset asan "$@"
run_concurrency_on_tmpfs asan "$@"
kpallex_build tsan kpallex_concurrency_tests
cd "$KPALLEX_ROOT"
ctest --preset tsan "$@"
run_concurrency_on_tmpfs tsan "$@"
