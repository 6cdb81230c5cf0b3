#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang 14 with AddressSanitizer and
# UndefinedBehaviorSanitizer, float-cast-overflow included) and fuzzes every target, all at once.
# Fails when a target finds a crash, a leak, a hang or a failed check, or when a seed or a kept
# regression input fails.
#
# Without FUZZ_SECONDS (./dev test) each target starts from the kept corpus and regressions
# alone, with a fixed seed and a fixed number of runs, without address randomisation: the same
# commit gives the same run on every machine with the same compiler and libraries. With
# FUZZ_SECONDS (./dev long) each target runs for that long from a random seed and also from the
# inputs its earlier long runs found.
#
#   FUZZ_SECONDS    time per target in seconds: a random run instead of the fixed one
#   FUZZ_RUNS       runs per target of the fixed run (default: each target's own, below)
#   FUZZ_TARGETS    the targets to run, separated by spaces (default: every target built)
#   FUZZ_BUILD_DIR  the build tree (default build/fuzz)
#
# New inputs go to <tree>/work/<target> (the fixed run's to <tree>/smoke/<target>), never into
# the repository; a crash is written to <tree>/artifacts/<target>/ and the end of the target's
# log is printed. Keep a crash's input in fuzz/regressions/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-}
tree=${FUZZ_BUILD_DIR:-build/fuzz}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORVANE_FUZZ=ON -DZORVANE_SANITIZE=ON -DZORVANE_BENCH=OFF -DZORVANE_TESTS=OFF \
    -DZORVANE_GUI=OFF >/dev/null
cmake --build "$tree" -j "$(nproc 2>/dev/null || echo 2)"

# Longest input per target: arguments and field texts are short, documents a few kilobytes.
max_len() {
    case $1 in
        fuzz_document) echo 4096 ;;
        fuzz_cli) echo 512 ;;
        *) echo 256 ;;
    esac
}

# The fixed run of each target: its seed and its number of runs (a minute or less on two cores
# with all targets at once).
fixed_seed() {
    case $1 in
        fuzz_document) echo 101 ;;
        fuzz_params) echo 202 ;;
        fuzz_cli) echo 303 ;;
        fuzz_pipeline) echo 404 ;;
        *) echo 1 ;;
    esac
}
fixed_runs() {
    case $1 in
        fuzz_document) echo 200000 ;;
        fuzz_params) echo 200000 ;;
        fuzz_cli) echo 15000 ;;
        fuzz_pipeline) echo 20000 ;;
        *) echo 10000 ;;
    esac
}

# Coverage that depends on where memory lands would make two fixed runs differ: without address
# randomisation where the system allows it.
fixed_layout=()
if [[ -z $seconds ]] && setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_layout=(setarch "$(uname -m)" -R)
elif [[ -z $seconds ]]; then
    echo "fuzz-smoke: address randomisation cannot be turned off here; runs may differ" >&2
fi

if [[ -n "${FUZZ_TARGETS:-}" ]]; then
    read -r -a targets <<<"$FUZZ_TARGETS"
else
    targets=()
    for exe in "$tree"/fuzz/fuzz_*; do
        [[ -x $exe ]] && targets+=("$(basename "$exe")")
    done
fi
if ((${#targets[@]} == 0)); then
    echo "fuzz-smoke: no fuzz targets were built" >&2
    exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [[ -n $seconds ]]; then
    echo "fuzz-smoke: ${targets[*]} for ${seconds} s each, random seeds"
else
    echo "fuzz-smoke: ${targets[*]}, fixed seeds and run counts"
fi
pids=()
for target in "${targets[@]}"; do
    exe=$tree/fuzz/$target
    [[ -x $exe ]] || { echo "fuzz-smoke: $target was not built" >&2; exit 1; }
    artifacts=$tree/artifacts/$target
    options=(-timeout=60 -rss_limit_mb=2048 -max_len="$(max_len "$target")" -print_final_stats=1
             -artifact_prefix="$artifacts/")
    if [[ -n $seconds ]]; then
        work=$tree/work/$target
        options+=(-max_total_time="$seconds")
    else
        # Only the kept inputs, read once at the start (no reloading of the folders).
        work=$tree/smoke/$target
        rm -rf "$work"
        options+=(-seed="$(fixed_seed "$target")" -runs="${FUZZ_RUNS:-$(fixed_runs "$target")}"
                  -reload=0)
    fi
    mkdir -p "$work" "$artifacts" "$tree/logs" fuzz/corpus/"$target"
    inputs=("$work" fuzz/corpus/"$target")
    [[ -d fuzz/regressions/$target ]] && inputs+=(fuzz/regressions/"$target")
    [[ -f fuzz/dict/$target.dict ]] && options+=(-dict=fuzz/dict/"$target".dict)
    "${fixed_layout[@]}" "$exe" "${options[@]}" "${inputs[@]}" >"$tree/logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$tree/logs/$target.log" |
               grep -o '[0-9]*$' || echo "?")
        reached=$(grep -o 'DONE *cov: [0-9]* ft: [0-9]*' "$tree/logs/$target.log" |
                  sed 's/DONE *//' || true)
        echo "fuzz-smoke: $target: clean, $runs runs${reached:+, $reached}"
    else
        failed=1
        echo "fuzz-smoke: $target FAILED; log $tree/logs/$target.log, inputs in $tree/artifacts/$target/" >&2
        tail -n 60 "$tree/logs/$target.log" >&2
    fi
done
exit "$failed"
