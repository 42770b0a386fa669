#!/usr/bin/env bash
# The main job: the local Orrery service publishes the sample projects on loopback, and one host
# process loads the module from the installed host folder, starts it and lets it run its first
# cycle against that service; then the host quits. Usage: main-job.sh HOSTROOT [COMMAND...];
# extra arguments are host commands run after the start, one per argument (e.g. "sleep 2000").
set -euo pipefail
hostroot="$(cd "${1:?usage: main-job.sh HOSTROOT [COMMAND...]}" && pwd)"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
service="${KPALLEX_ORRERY_SERVICE:-$hostroot/../tools/kpallex-orrery-service}"

# Everything the job writes (settings store, data, log, telemetry, the published folder and the
# keys both sides share) stays in a folder of its own beside the host, never in the user's.
state="$hostroot/main-job"
rm -rf "$state"
mkdir -p "$state/config" "$state/office"
cp -r "$here/../tools/sample" "$state/published"

# Keys are generated for this run only and readable by their owner only.
key() { openssl rand -hex "$1"; }
(
    umask 077
    printf '[keys]\nskv=%s\nskvTest=%s\nresponseKey=%s\nresponseKeyTest=%s\nfileKey=%s\niv=%s\n' \
        "$(key 5)" "$(key 5)" "$(key 8)" "$(key 8)" "$(key 8)" "$(key 8)" >"$state/provisioning.ini"
)

coproc SERVICE { exec "$service" --root "$state/published" --provisioning "$state/provisioning.ini" \
    --port 0 --lifetime 300 --log-file "$state/service-requests.jsonl"; }
trap 'kill "$SERVICE_PID" 2>/dev/null || true' EXIT
read -r first <&"${SERVICE[0]}"
port="$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' <<<"$first")"
[ -n "$port" ] || { echo "the local service did not start: $first" >&2; exit 1; }

export XDG_CONFIG_HOME="$state/config"
export KPALLEX_HOST_CONFIG="$state/host.ini"
cat >"$KPALLEX_HOST_CONFIG" <<INI
[dirs]
officeHome=$state/office
[files]
log=$state/kpallex.log
telemetry=$state/telemetry.jsonl
provisioning=$state/provisioning.ini
[domains]
office_config_api=http://127.0.0.1:$port/
office_config_cdn=http://127.0.0.1:$port/
INI

# Without commands the job shows the attributes the module sends as filters, watches a module
# of the default project and gives the worker a few seconds for its first cycle.
[ $# -gt 0 ] || set -- attributes "watch 60 101" "sleep 3000" "get 60 101"

echo "== local service on 127.0.0.1:$port publishing projects: $(ls "$state/published" | tr '\n' ' ')"
echo "== host events"
{
    echo init
    for command in "$@"; do
        echo "$command"
    done
    echo quit
} | "$hostroot/kpallex-host"

echo "== requests the service received (method, path, status)"
sed -n 's/.*"method":"\([A-Z]*\)".*"path":"\([^"]*\)".*"status":\([0-9]*\).*/\1 \2 \3/p' \
    "$state/service-requests.jsonl"

echo "== what the module logged (level, then the line)"
cut -f3,5- "$state/kpallex.log"
