#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for a while:
#   scripts/fuzz.sh [seconds per target]      (default 60)
# Seeds come from tests/fuzz/corpus; findings go to build-fuzz/findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build_dir="$root/build-fuzz"

"$root/scripts/install-deps.sh"
if ! command -v clang++-22 > /dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang-22 libclang-rt-22-dev
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
      -DKARVO_SANITIZE=address,undefined -DKARVO_FUZZ=ON -DKARVO_WERROR=OFF \
      -DKARVO_BUILD_TESTS=OFF -DKARVO_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$build_dir" --target StateFuzzer SampleFuzzer CommandLineFuzzer --parallel "$(nproc)"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
cd "$build_dir"   # nothing a target writes may land in the source tree
for target in StateFuzzer SampleFuzzer CommandLineFuzzer; do
    corpus="$build_dir/corpus/$target"
    findings="$build_dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    cp -n "$root/tests/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
    echo "== $target, $seconds s"
    if ! "$build_dir/tests/fuzz/$target" "$corpus" -max_total_time="$seconds" -artifact_prefix="$findings/" \
         -rss_limit_mb=4096 -print_final_stats=1 2>&1 | tail -n 12; then
        status=1
    fi
done
exit $status
