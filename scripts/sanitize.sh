#!/usr/bin/env bash
# Builds the tests with sanitizers in a folder of their own and runs them:
#   scripts/sanitize.sh address,undefined   the whole suite under ASan and UBSan (clang, build-asan/)
#   scripts/sanitize.sh thread              the concurrency tests under TSan (build-tsan/)
#   scripts/sanitize.sh realtime            the audio path under RealtimeSanitizer, every file
#                                           compiled with -fsanitize=realtime (clang, build-rtsan/)
# The ASan build also carries the libFuzzer instrumentation; scripts/fuzz.sh builds its targets
# there with:  scripts/sanitize.sh address,undefined --build-only TARGET...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitizers="${1:-address,undefined}"
build_only=()
if [ "${2:-}" = --build-only ]; then
    build_only=("${@:3}")
fi

"$root/scripts/install-deps.sh"

clang=(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DKARVO_WERROR=OFF)
case "$sanitizers" in
    address,undefined)
        build_dir="$root/build-asan"
        options=("${clang[@]}" -DKARVO_FUZZ=ON)
        target=karvo_tests
        filter='*' ;;
    thread)
        build_dir="$root/build-tsan"
        options=()
        target=karvo_tests
        filter='Concurrency*' ;;
    realtime)
        build_dir="$root/build-rtsan"
        options=("${clang[@]}")
        target=karvo_realtime_tests
        filter='*' ;;
    *)
        echo "usage: $0 address,undefined | thread | realtime" >&2
        exit 2 ;;
esac

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVO_SANITIZE="$sanitizers" \
      -DKARVO_BUILD_BENCHMARKS=OFF "${options[@]}" > /dev/null
if [ ${#build_only[@]} -gt 0 ]; then
    exec cmake --build "$build_dir" --target "${build_only[@]}" --parallel "$(nproc)"
fi
cmake --build "$build_dir" --target "$target" --parallel "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

cd "$build_dir"
echo "== $target under $sanitizers"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "./tests/$target" --gtest_filter="$filter" --gtest_brief=1
fi
exec "./tests/$target" --gtest_filter="$filter" --gtest_brief=1
