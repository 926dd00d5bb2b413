#!/usr/bin/env bash
# Runs a build's whole CTest suite RUNS times in a row while half the cores are kept busy with
# other work, to bring out the tests that fail only now and then.
#
#   tests/soak.sh RUNS [BUILD_DIR]     (BUILD_DIR defaults to build)
#
# SOAK_JOBS sets ctest's -j (default: the core count), SOAK_LOAD the busy loops (default: half
# the cores, 0 for none); SOAK_ARGS adds ctest arguments, for example SOAK_ARGS="-R ui\.".
# An AddressSanitizer build runs with the sanitizer options dev.sh gives it. At the end each
# failure is listed by run and test name; the output of every run that failed is kept in the
# folder named there. Exits 1 when anything failed.
set -euo pipefail
source_dir=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)

usage() {
    echo "usage: $0 RUNS [BUILD_DIR]" >&2
    exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
runs=$1
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
build=$(realpath "${2:-$source_dir/build}")
[ -f "$build/CTestTestfile.cmake" ] || { echo "$build holds no CTest suite (build it first)" >&2; exit 2; }

cores=$(nproc)
jobs=${SOAK_JOBS:-$cores}
load=${SOAK_LOAD:-$((cores / 2))}
read -r -a extra <<<"${SOAK_ARGS:-}"

export QT_QPA_PLATFORM=offscreen
if grep -q '^MIRELTA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$source_dir/tests/support/lensfun-lsan.supp
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-soak.XXXXXX")
busy=()
ctest_pid=""

stop_load() {
    local pid
    for pid in "${busy[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${busy[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    busy=()
}

interrupted() {
    trap - INT TERM
    echo "soak: interrupted; logs so far in $logs" >&2
    # ctest runs in a process group of its own, with the tests and their X servers.
    [ -n "$ctest_pid" ] && kill -TERM -- "-$ctest_pid" 2>/dev/null
    stop_load
    exit 130
}
trap stop_load EXIT
trap interrupted INT TERM HUP

for ((i = 0; i < load; ++i)); do
    (trap - INT TERM; while :; do :; done) &
    busy+=($!)
done

echo "soak: $runs runs of $build, ctest -j $jobs, $load busy loops beside it; logs in $logs"
failures=()
failed_runs=0
for ((run = 1; run <= runs; ++run)); do
    log=$logs/run-$run.log
    start=$SECONDS
    # In the background, so that Ctrl+C reaches the trap at once rather than after ctest.
    (cd "$build" && exec setsid ctest --output-on-failure --timeout 600 -j "$jobs" "${extra[@]}") >"$log" 2>&1 &
    ctest_pid=$!
    rc=0
    wait "$ctest_pid" || rc=$?
    ctest_pid=""
    # ctest lists what failed as "  12 - name (Failed)" after "The following tests FAILED:".
    mapfile -t failed < <(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log")
    if [ "$rc" -ne 0 ] && [ ${#failed[@]} -eq 0 ]; then
        failed=("ctest itself, exit status $rc")
    fi
    summary=$(grep -m1 'tests passed' "$log" || true)
    if [ ${#failed[@]} -eq 0 ]; then
        echo "run $run: passed in $((SECONDS - start))s (${summary:-no summary})"
        rm -f "$log"
        continue
    fi
    failed_runs=$((failed_runs + 1))
    echo "run $run: FAILED in $((SECONDS - start))s: ${failed[*]}"
    for name in "${failed[@]}"; do
        failures+=("run $run: $name")
    done
done
stop_load

if [ ${#failures[@]} -eq 0 ]; then
    echo "soak: all $runs runs passed"
    rmdir "$logs"
    exit 0
fi
echo "soak: $failed_runs of $runs runs failed:"
printf '  %s\n' "${failures[@]}"
echo "soak: the failed runs' output is in $logs (run-N.log)"
exit 1
