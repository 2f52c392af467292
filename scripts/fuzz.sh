#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan, in build-asan/ beside the sanitized tests)
# and runs each for a while:
#   scripts/fuzz.sh [seconds per target]      (default 60)
# Seeds come from tests/fuzz/corpus; findings go to build-asan/findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build_dir="$root/build-asan"
targets=(StateFuzzer SampleFuzzer CommandLineFuzzer SongFuzzer)

"$root/scripts/sanitize.sh" address,undefined --build-only karvo_fuzzers

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
cd "$build_dir"   # nothing a target writes may land in the source tree
for target in "${targets[@]}"; do
    corpus="$build_dir/corpus/$target"
    findings="$build_dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    cp -n "$root/tests/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
    echo "== $target, $seconds s"
    # The seeds (regressions included) run first; then libFuzzer mutates for the given time.
    if ! "$build_dir/tests/fuzz/$target" "$corpus" -max_total_time="$seconds" -artifact_prefix="$findings/" \
         -rss_limit_mb=4096 -print_final_stats=1 > "$findings/log.txt" 2>&1; then
        status=1
        tail -n 40 "$findings/log.txt"
    else
        grep -E "^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$findings/log.txt" || true
    fi
done
exit $status
