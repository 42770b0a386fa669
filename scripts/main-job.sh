#!/usr/bin/env bash
# The main job, for a person watching: the local Orrery service publishes the sample projects on
# loopback and host processes load the module from the installed host folder. Step by step it
# shows the start from an empty cache, a new version published while the host runs (fetched as a
# patch at the next probe), a pushed message, an account change, a second start that answers
# from the cache, and a page of the host that reads and follows a module through the script
# object; each step with the host's events and the service's requests in the order they
# happened, and a status line per project.
#
# Usage: main-job.sh HOSTROOT [COMMAND...]. Host commands given as arguments replace the
# walkthrough: one host process runs them after "init" (e.g. "watch 60 101" "sleep 2000").
set -euo pipefail
hostroot="$(cd "${1:?usage: main-job.sh HOSTROOT [COMMAND...]}" && pwd)"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sample="$here/../tools/sample"
service="${KPALLEX_ORRERY_SERVICE:-$hostroot/../tools/kpallex-orrery-service}"

# Everything the job writes (settings store, data, logs, the published folder and the keys both
# sides share) stays in a folder of its own beside the host, never in the user's.
state="${KPALLEX_MAIN_JOB_STATE:-$hostroot/main-job}"
# Cleared only when it is empty or an earlier job's folder, so that a mistyped folder given in
# KPALLEX_MAIN_JOB_STATE is never wiped.
if [ -d "$state" ] && [ -n "$(ls -A "$state")" ] && [ ! -e "$state/host.ini" ]; then
    echo "refusing to clear $state: it is not a main-job folder" >&2
    exit 1
fi
rm -rf "$state"
mkdir -p "$state/config/Halvern" "$state/office" "$state/published"
for project in "$sample"/[0-9]*/; do
    cp -r "$project" "$state/published/"
done
requests="$state/service-requests.jsonl"
events="$state/host-events.jsonl"
step_events="$state/step-events.jsonl"
memo="$state/report-memo.json"
start_ms="$(date +%s%3N)"

# Keys and the test access code are generated for this run only and readable by their owner
# only. Test mode lets the settings store shorten the wait after a start: 3 s instead of 30 to
# 60 minutes, so that the next probe comes while a person watches.
key() { openssl rand -hex "$1"; }
(
    umask 077
    access_code="$(key 16)"
    printf '[keys]\nskv=%s\nskvTest=%s\nresponseKey=%s\nresponseKeyTest=%s\nfileKey=%s\niv=%s\n' \
        "$(key 5)" "$(key 5)" "$(key 8)" "$(key 8)" "$(key 8)" "$(key 8)" >"$state/provisioning.ini"
    printf '[test]\naccessCode=%s\n' "$access_code" >>"$state/provisioning.ini"
    printf '[6.0]\nplugins\\kpallex\\%s\n' "testMagic=$access_code" \
        "lowestRandomInterval=3" "highestRandomInterval=3" >"$state/config/Halvern/Vivura.conf"
)

# The output file exists before the service starts: the shell that starts it in the background
# opens its redirections only when it gets to run. The port counts once its line is whole.
: >"$state/service-out.txt"
"$service" --root "$state/published" --provisioning "$state/provisioning.ini" --port 0 \
    --lifetime 300 --log-file "$requests" >"$state/service-out.txt" 2>"$state/service-err.txt" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 200); do
    port="$(sed -n '1s/^{"port":\([0-9][0-9]*\)}$/\1/p' "$state/service-out.txt")"
    if [ -n "$port" ] || ! kill -0 "$service_pid" 2>/dev/null; then
        break
    fi
    sleep 0.05
done
[ -n "$port" ] || { echo "the local service did not start: $(cat "$state/service-err.txt")" >&2; exit 1; }
touch "$requests"

export XDG_CONFIG_HOME="$state/config"
export KPALLEX_LOCK_DIR="$state/locks"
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
touch "$state/kpallex.log"

# Lays out one step: the host's events, the requests the service received and the module's
# error lines since the last step, in the order they happened, the telemetry events the module
# posted, then a status line for every project the host asked about. What it must remember between steps (how far it read, each
# project's last run and change stamp) stays in the memo file.
read -r -d '' REPORT <<'PY' || true
import datetime, json, os, sys

events_path, requests_path, log_path, telemetry_path, memo_path, title, start_ms, check = sys.argv[1:9]
start_ms = int(start_ms)
memo = {"seq": 0, "logOffset": 0, "telemetrySeen": 0, "lastRun": {}, "stamp": {}, "errors": 0}
if os.path.exists(memo_path):
    with open(memo_path) as f:
        memo = json.load(f)

def lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [json.loads(l) for l in f if l.strip()]

# How a probe answer offers the new version (its "ret_type").
OFFERS = {"2": "offered in full", "3": "offered as a patch"}

def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)

def clock(iso):
    return iso[11:19] if iso else "?"

events = lines(events_path)
posted = lines(telemetry_path)[memo["telemetrySeen"]:] if os.path.exists(telemetry_path) else []
memo["telemetrySeen"] += len(posted)
requests = [r for r in lines(requests_path) if r["seq"] > memo["seq"]]
if requests:
    memo["seq"] = requests[-1]["seq"]
with open(log_path, "rb") as f:
    f.seek(memo["logOffset"])
    logged = f.read()
memo["logOffset"] += len(logged)
errors = []
for line in logged.decode("utf-8", "replace").splitlines():
    fields = line.split("\t")
    if len(fields) >= 5 and fields[2] == "Error":
        when = datetime.datetime.strptime(fields[0], "%Y-%m-%dT%H:%M:%S.%fZ")
        ms = int(when.replace(tzinfo=datetime.timezone.utc).timestamp() * 1000)
        errors.append((ms, fields[4]))

timeline = []
statuses = []
ended = {}
for e in events:
    kind, p = e["event"], e.get("project")
    text = None
    if kind == "version":
        text = f"module {e['version']} loaded from " + "/".join(e["module"].split("/")[-2:])
    elif kind == "projects":
        text = "the module serves projects " + " ".join(map(str, e["projects"]))
    elif kind == "attributes":
        text = "filters it sends: " + ", ".join(f"{k}={v}" for k, v in e["filters"].items())
    elif kind == "cacheLoaded":
        text = f"project {p}: local data read, " + ("data found" if e["hasData"] else "nothing stored yet")
    elif kind == "initFinished":
        text = f"project {p}: initFinished (the project has data)"
    elif kind in ("notify", "data"):
        what = compact(e["data"]) if e.get("found") else ("no data" if kind == "notify" else "not found")
        text = f"{'notify' if kind == 'notify' else 'get'} {p}/{e.get('module', e.get('group'))}: {what}"
    elif kind == "state":
        key = str(p)
        stamp = e.get("changeStamp", 0)
        fresh = stamp > memo["stamp"].get(key, 0)
        memo["stamp"][key] = stamp
        ended[key] = "ok, new data stored" if fresh else "ok, nothing new"
        text = (f"project {p}: shared state: version {e.get('configVersion')}, next probe "
                f"{clock(e.get('nextProbe'))}" + (", new data stored" if fresh else ""))
    elif kind == "signedIn":
        text = f"user {e['userId']} signed in (the host's account stores)"
    elif kind == "error":
        memo["errors"] += 1
        text = "HOST ERROR: " + e["text"]
    elif kind == "page":
        text = f"page {e['page']}: {e['text']}"
    elif kind == "pageError":
        memo["errors"] += 1
        text = f"PAGE ERROR {e['page']}: {e['text']}"
    elif kind == "quit":
        text = "the host process quits"
    elif kind == "status":
        statuses.append(e)
    if text:
        timeline.append((e.get("time", start_ms), "host   ", text))

for r in requests:
    detail = r["kind"]
    if r["kind"] == "probe":
        note = r.get("note", "")
        offer = dict(part.split(" ", 1) for part in note.split(", ") if " " in part)
        if offer.get("code") == "1110":
            answer = "up to date"
        elif offer.get("ret_type") in OFFERS:
            answer = f"version {offer.get('ver')} {OFFERS[offer['ret_type']]}"
        else:
            answer = note
        detail = f"probe from version {r['query'].get('ver', '?')}: {answer} ({note})"
    elif r["kind"] == "ids":
        user = r.get("filters", {}).get("user_id")
        detail = "ids" + (f" for user_id={user}" if user else "") + (f": {r['note']}" if r.get("note") else "")
    elif r.get("note"):
        detail += ": " + r["note"]
    if r.get("fault"):
        detail += f" (fault {r['fault']})"
    timeline.append((r["time"], "service", f"{r['method']} {r['path']} {r['status']}  {detail}"))

for ms, message in errors:
    timeline.append((ms, "module ", "ERROR " + message))
    for key in ended:
        if f"projectId:{key}," in message:
            ended[key] = "failed: " + message.split("function:", 1)[-1]
# A run's own report, when the module posted it, says best how the run ended.
for t in posted:
    fields = t.get("fields", {})
    key = fields.get("project_id")
    if t.get("name") == "kpallex_request" and fields.get("error", "1") != "1":
        ended[key] = f"failed: error {fields['error']} at step {fields.get('step', '?')}"
memo["lastRun"].update(ended)

print(f"\n== {title}")
for ms, source, text in sorted(timeline, key=lambda t: t[0]):
    print(f"  {(ms - start_ms) / 1000:7.3f}s  {source}  {text}")
if check == "cache-first":
    answers = [t for t, s, x in timeline if s == "host   " and x.startswith("get ") and "not found" not in x]
    asked = [t for t, s, x in timeline if s == "service"]
    if answers and asked:
        gap = min(asked) - min(answers)
        print(f"  -> the cached answer came {gap} ms " + ("before" if gap >= 0 else "AFTER")
              + " this process's first service request")
by_project = {}
for t in posted:
    fields = t.get("fields", {})
    mode = f" ({fields['request_mode']})" if "request_mode" in fields else ""
    by_project.setdefault(fields.get("project_id", "-"), []).append(t.get("name", "?") + mode)
for key, names in by_project.items():
    print(f"  telemetry project {key}: " + ", ".join(names))
for s in statuses:
    p = s["project"]
    if not s.get("stored"):
        line = f"project {p}: nothing stored yet"
    else:
        modules = " ".join(map(str, s["modules"])) or "none"
        line = (f"project {p}: version {s['configVersion']}, modules {modules}, "
                f"next probe {clock(s.get('nextProbe'))}, "
                f"last run {memo['lastRun'].get(str(p), 'not seen yet')}")
    print("  status   " + line)

with open(memo_path, "w") as f:
    json.dump(memo, f)
PY

# Sends command lines to the running host, then collects its events up to the echo that follows
# them, and lays out the step.
host_step() {
    local title="$1" check="$2"
    shift 2
    : >"$step_events"
    printf '%s\n' "$@" "echo end of step" >&"$host_in"
    local line
    while IFS= read -r -t 60 line <&"$host_out"; do
        printf '%s\n' "$line" | tee -a "$events" >>"$step_events"
        if [[ $line == *'"event":"echo"'* ]]; then
            python3 -c "$REPORT" "$step_events" "$requests" "$state/kpallex.log" \
                "$state/telemetry.jsonl" "$memo" \
                "$title" "$start_ms" "$check"
            return 0
        fi
    done
    echo "the host stopped answering during: $title" >&2
    exit 1
}

# Starts a host process whose input and output the job holds (bash forgets a coprocess's
# descriptors as soon as it ends, before its last lines are read).
host_start() {
    coproc HOST { exec "$hostroot/kpallex-host" --timestamps 2>>"$state/host-stderr.txt"; }
    host_pid=$HOST_PID
    exec {host_in}>&"${HOST[1]}" {host_out}<&"${HOST[0]}"
}

# Ends the running host, keeping what it printed while quitting.
host_quit() {
    printf 'quit\n' >&"$host_in"
    local line
    while IFS= read -r -t 30 line <&"$host_out"; do
        printf '%s\n' "$line" >>"$events"
    done
    exec {host_in}>&- {host_out}<&-
    wait "$host_pid" || true
}

publish() {
    cp "$sample/updates/$1" "$state/published/$1"
    echo
    echo "-- published $1 into the service's folder"
}

echo "== the local service on 127.0.0.1:$port publishes: $(cd "$state/published" && printf '%s ' ./*/* | sed 's|\./||g')"
echo "   (times from the start of the job; test mode: 3 s from a start to the next probe)"

host_start
if [ $# -gt 0 ]; then
    host_step "1. Your commands" "" attributes "state 60" "state 128" init "$@" "status 60" "status 128"
    host_quit
else
    host_step "1. Start-up from an empty cache: the first cycle and the watched modules' data" "" \
        attributes "state 60" "state 128" "step 1" init \
        "watch 60 101" "watch 60 102" "watch 60 103" "watch 128 201" \
        "wait initFinished 60 15000" "wait initFinished 128 15000" \
        "wait state 60 5000" "wait state 128 5000" \
        "get 60 101" "get 60 102" "status 60" "status 128"

    publish 60/2.txtpb
    host_step "2. Version 2 of project 60 arrives at the next probe, as a patch" "" \
        "step 2" "wait notify 60 15000" "wait state 60 15000" "wait state 128 15000" \
        "status 60" "status 128"

    publish 60/3.txtpb
    message='{"op":2,"id":1001,"data":{"pid":60,"ver":3}}'
    echo "-- the host's message channel pushes {\"action\":\"orrery_cmd\"} $message"
    host_step "3. A pushed message makes the module fetch version 3 at once" "" \
        "step 3" "push {\"action\":\"orrery_cmd\"} $message" \
        "wait notify 60 10000" "wait state 60 10000" "status 60" "status 128"

    echo
    echo "-- user 4242 signs in: the host sets the filter user_id=4242 and reports an account change"
    host_step "4. An account change asks for the ids again, now for user 4242" "" \
        "step 4" "signin 4242" "filter 60 user_id \"4242\"" "account 60" \
        "wait notify 60 10000" "wait state 60 10000" "status 60" "status 128"
    host_quit

    echo
    echo "-- the first host process has quit; a new one starts"
    host_start
    host_step "5. A second start answers from the cache before the network" cache-first \
        "state 60" "state 128" "step 5" init "wait cacheLoaded 60 10000" \
        "get 60 101" "get 60 102" "get 60 103" \
        "wait state 60 10000" "wait state 128 10000" "status 60" "status 128"

    echo
    echo "-- a page of the host runs tools/sample/page.js (orrery.getData, orrery.addWatch, a refused call);"
    echo "   the watch's first callback brings the data the module holds"
    host_step "6. A page reads module 101, subscribes to it, and shows a refused call" "" \
        "step 6" "page demo $sample/page.js" "wait page" "wait page" "wait page"
    publish 60/4.txtpb
    message='{"op":2,"id":1002,"data":{"pid":60,"ver":4}}'
    echo "-- the host's message channel pushes {\"action\":\"orrery_cmd\"} $message"
    host_step "7. Version 4 arrives and the page's callback prints it" "" \
        "step 7" "push {\"action\":\"orrery_cmd\"} $message" "wait page" "status 60"
    host_quit
fi

echo
echo "== everything the job wrote is in $state:"
echo "   host-events.jsonl (the host's events), service-requests.jsonl, kpallex.log (the module's log)"
errors="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["errors"])' "$memo")"
[ "$errors" -eq 0 ] || { echo "the job saw $errors host error(s)" >&2; exit 1; }
