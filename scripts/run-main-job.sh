#!/usr/bin/env bash
# Builds the module and the host, then runs the main job: the host program loads the module
# at run time and runs it.
source "$(dirname "$0")/common.sh"
kpallex_install_packages
kpallex_build default
exec "$KPALLEX_ROOT/scripts/main-job.sh" "$KPALLEX_ROOT/build/default/hostroot" "$@"
