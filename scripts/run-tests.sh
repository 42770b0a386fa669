#!/usr/bin/env bash
# Builds the module, the host and every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs the whole suite.
source "$(dirname "$0")/common.sh"
kpallex_install_packages
kpallex_build asan
cd "$KPALLEX_ROOT"
ctest --preset asan "$@"
