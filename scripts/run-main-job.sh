#!/usr/bin/env bash
# Builds the module, the host and the local Orrery service, then runs the main job: the host
# program loads the module at run time and runs its first cycle against the service.
source "$(dirname "$0")/common.sh"
kpallex_install_packages
kpallex_build default kpallex kpallex-host knetwork zeblog64 kpallex-orrery-service
exec "$KPALLEX_ROOT/scripts/main-job.sh" "$KPALLEX_ROOT/build/default/hostroot" "$@"
