#!/usr/bin/env bash
# Builds the module, the host and every test under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite; then builds the tests labelled
# "concurrency" under ThreadSanitizer and runs them again there. Arguments go to both ctest runs.
source "$(dirname "$0")/common.sh"
kpallex_install_packages
kpallex_build asan
cd "$KPALLEX_ROOT"
ctest --preset asan "$@"
kpallex_build tsan kpallex_concurrency_tests
cd "$KPALLEX_ROOT"
ctest --preset tsan "$@"
