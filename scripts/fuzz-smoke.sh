#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang 14 with AddressSanitizer and
# UndefinedBehaviorSanitizer, float-cast-overflow included) and fuzzes each for a bounded time,
# all targets at once. Fails when a target finds a crash, a leak, a hang or a failed check, or
# when a seed or a kept regression input fails.
#
#   FUZZ_SECONDS    time per target in seconds (default 60)
#   FUZZ_TARGETS    the targets to run, separated by spaces (default: every target built)
#   FUZZ_BUILD_DIR  the build tree (default build/fuzz)
#
# New inputs go to <tree>/work/<target>, never into the repository; a crash is written to
# <tree>/artifacts/<target>/ and the end of the target's log is printed. Keep a crash's input in
# fuzz/regressions/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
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

echo "fuzz-smoke: ${targets[*]} for ${seconds} s each"
pids=()
for target in "${targets[@]}"; do
    exe=$tree/fuzz/$target
    [[ -x $exe ]] || { echo "fuzz-smoke: $target was not built" >&2; exit 1; }
    work=$tree/work/$target
    artifacts=$tree/artifacts/$target
    mkdir -p "$work" "$artifacts" "$tree/logs" fuzz/corpus/"$target"
    inputs=("$work" fuzz/corpus/"$target")
    [[ -d fuzz/regressions/$target ]] && inputs+=(fuzz/regressions/"$target")
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")"
             -print_final_stats=1 -artifact_prefix="$artifacts/")
    [[ -f fuzz/dict/$target.dict ]] && options+=(-dict=fuzz/dict/"$target".dict)
    "$exe" "${options[@]}" "${inputs[@]}" >"$tree/logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$tree/logs/$target.log" |
               grep -o '[0-9]*$' || echo "?")
        echo "fuzz-smoke: $target: clean, $runs runs"
    else
        failed=1
        echo "fuzz-smoke: $target FAILED; log $tree/logs/$target.log, inputs in $tree/artifacts/$target/" >&2
        tail -n 60 "$tree/logs/$target.log" >&2
    fi
done
exit "$failed"
