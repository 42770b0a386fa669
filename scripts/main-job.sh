#!/usr/bin/env bash
# The main job: one host process loads the module from the installed host folder, shows what it
# is (the module's version and the projects it serves), starts it and lets it shut down as the
# host quits. Usage: main-job.sh HOSTROOT [COMMAND...]; extra arguments are commands run after
# the start, one per argument (e.g. "sleep 2000").
set -euo pipefail
hostroot="$(cd "${1:?usage: main-job.sh HOSTROOT [COMMAND...]}" && pwd)"
shift

# Unless the caller names a host configuration, the job keeps everything it writes (settings
# store, data, log, telemetry) in a folder of its own beside the host, never in the user's.
if [ -z "${KPALLEX_HOST_CONFIG:-}" ]; then
    state="$hostroot/main-job"
    mkdir -p "$state/config" "$state/office"
    export XDG_CONFIG_HOME="$state/config"
    export KPALLEX_HOST_CONFIG="$state/host.ini"
    cat >"$KPALLEX_HOST_CONFIG" <<INI
[dirs]
officeHome=$state/office
[files]
log=$state/kpallex.log
telemetry=$state/telemetry.jsonl
INI
fi

# Without commands the job starts the module, shows the attributes it sends as filters and
# gives the worker a moment to take the projects over.
[ $# -gt 0 ] || set -- attributes "sleep 1500"
log="$(sed -n 's/^log=//p' "$KPALLEX_HOST_CONFIG" 2>/dev/null | head -n 1)"
[ -z "$log" ] || : >"$log"

echo "== host events"
{
    echo init
    for command in "$@"; do
        echo "$command"
    done
    echo quit
} | "$hostroot/kpallex-host"

if [ -n "$log" ] && [ -s "$log" ]; then
    echo "== what the module logged (level, then the line)"
    cut -f3,5- "$log"
fi
