#!/usr/bin/env bash
# Builds the tests with sanitizers in a folder of their own and runs them:
#   scripts/sanitize.sh address,undefined   the whole suite under ASan and UBSan
#   scripts/sanitize.sh thread              the concurrency tests under TSan
#   scripts/sanitize.sh realtime            the audio path under RealtimeSanitizer (clang)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitizers="${1:-address,undefined}"
build_dir="$root/build-${sanitizers//,/-}"

"$root/scripts/install-deps.sh"
compiler=()
if [[ "$sanitizers" == *realtime* ]]; then
    if ! command -v clang++-22 > /dev/null; then
        sudo_cmd=()
        [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang-22 libclang-rt-22-dev
    fi
    compiler=(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DKARVO_WERROR=OFF)
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVO_SANITIZE="$sanitizers" \
      -DKARVO_BUILD_BENCHMARKS=OFF "${compiler[@]}" > /dev/null
cmake --build "$build_dir" --target karvo_tests --parallel "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

filter='*'
if [[ "$sanitizers" == *thread* ]]; then
    filter='Concurrency*'
elif [[ "$sanitizers" == *realtime* ]]; then
    filter='RealtimeSafety*'
fi

cd "$build_dir"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    exec xvfb-run -a ./tests/karvo_tests --gtest_filter="$filter"
fi
exec ./tests/karvo_tests --gtest_filter="$filter"
