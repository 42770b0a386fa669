#!/usr/bin/env bash
# The main job: one host process loads the module from the installed host folder and shows
# what it is: the module's version and the projects it serves. Usage: main-job.sh HOSTROOT
set -euo pipefail
hostroot="$(cd "${1:?usage: main-job.sh HOSTROOT}" && pwd)"

# The host reads its configuration from $KPALLEX_HOST_CONFIG; without one it runs on its
# defaults (host.ini beside the host program, when there is one). At start it prints the
# module's version and the projects it serves; the script then ends the process.
exec "$hostroot/kpallex-host" <<'COMMANDS'
quit
COMMANDS
