#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for SECONDS, as many at once as
# FUZZ_JOBS (default: one per processor). Each target starts from a working copy of its seed
# corpus in build/fuzz-corpus/<target>, so the seeds under fuzz/ stay as they are and what one
# run adds the next starts from; what it finds lands in build/fuzz-findings/<target>, its output
# in build/fuzz-findings/<target>.log. Prints each target's executions, coverage and findings,
# and fails on any finding.
#
# Usage: fuzz.sh SECONDS
source "$(dirname "$0")/common.sh"
seconds="${1:-}"
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz.sh SECONDS (the run time of each target)" >&2
    exit 2
fi
jobs="${FUZZ_JOBS:-$(nproc)}"
kpallex_install_packages "${KPALLEX_FUZZ_PACKAGES[@]}"
kpallex_build fuzz
cd "$KPALLEX_ROOT"
corpora="$KPALLEX_ROOT/build/fuzz-corpus"
findings="$KPALLEX_ROOT/build/fuzz-findings"
shopt -s nullglob
targets=("$KPALLEX_ROOT"/build/fuzz/fuzz-targets/*)
[ ${#targets[@]} -gt 0 ] || { echo "the fuzz preset lists no targets" >&2; exit 1; }

# Leak detection stays on, with the suppressions of third-party leaks; undefined behaviour stops
# a target like a crash.
declare -A common_options=(
    [ASAN_OPTIONS]="detect_leaks=1"
    [LSAN_OPTIONS]="suppressions=$KPALLEX_ROOT/tests/support/lsan.supp:print_suppressions=0"
    [UBSAN_OPTIONS]="halt_on_error=1:print_stacktrace=1"
)
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

# run_target LIST: the binary, its seed corpus and its environment, one line each.
run_target() {
    local list="$1" name binary seeds
    local environment=()
    name="$(basename "$list")"
    {
        read -r binary
        read -r seeds
        mapfile -t environment
    } <"$list"
    local corpus="$corpora/$name" found="$findings/$name"
    mkdir -p "$corpus"
    rm -rf "$found"
    mkdir -p "$found"
    [ -z "$seeds" ] || [ ! -d "$seeds" ] || cp -R "$seeds/." "$corpus/"
    # A target's own sanitizer options come after the common ones, so they win.
    local assignments=() assignment variable
    local -A options
    for variable in "${!common_options[@]}"; do
        options[$variable]="${common_options[$variable]}"
    done
    for assignment in "${environment[@]}"; do
        [ -n "$assignment" ] || continue
        variable="${assignment%%=*}"
        if [ -n "${options[$variable]:-}" ]; then
            options[$variable]="${options[$variable]}:${assignment#*=}"
        else
            assignments+=("$assignment")
        fi
    done
    for variable in "${!options[@]}"; do
        assignments+=("$variable=${options[$variable]}")
    done
    (cd "$found" && env "${assignments[@]}" "$binary" \
        -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$found/" "$corpus" >"$found.log" 2>&1) || true
}

rm -rf "$findings"
mkdir -p "$findings"
echo "fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time"
for list in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_target "$list" &
done
wait

# One line per target: executions, libFuzzer's final coverage (cov: edges, ft: features) and
# the inputs it left as findings.
status=0
printf '%-36s %12s %8s %8s  %s\n' target executions cov ft findings
for list in "${targets[@]}"; do
    name="$(basename "$list")"
    log="$findings/$name.log"
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)"
    cov="$(echo "$coverage" | awk '{print $2}')"
    ft="$(echo "$coverage" | awk '{print $4}')"
    found=("$findings/$name"/{crash,leak,timeout,oom}-*)
    summary="none"
    if [ ${#found[@]} -gt 0 ]; then
        summary="$(for f in "${found[@]}"; do basename "$f"; done | sed 's/-.*//' | sort | uniq -c |
            awk '{printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2}') (in build/fuzz-findings/$name)"
        status=1
    elif [ -z "$executions" ]; then
        summary="did not run (see build/fuzz-findings/$name.log)"
        status=1
    fi
    printf '%-36s %12s %8s %8s  %s\n' "$name" "${executions:-?}" "${cov:-?}" "${ft:-?}" "$summary"
done
exit "$status"
