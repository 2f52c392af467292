#!/usr/bin/env bash
# The sanitizer and fuzzing runs, in one of two forms:
#   scripts/robustness.sh quick   what scripts/test.sh runs: the whole suite under ASan+UBSan,
#                                 each fuzzer for 60 s, the concurrency test under TSan
#   scripts/robustness.sh long    the same with each fuzzer for 30 minutes (or KARVO_FUZZ_SECONDS),
#                                 plus a build with every file compiled with -fsanitize=realtime
# The audio path under RealtimeSanitizer's runtime is part of the ordinary test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
form="${1:-quick}"

case "$form" in
    quick) seconds="${KARVO_FUZZ_SECONDS:-60}" ;;
    long)  seconds="${KARVO_FUZZ_SECONDS:-1800}" ;;
    *) echo "usage: $0 quick | long" >&2; exit 2 ;;
esac

"$root/scripts/sanitize.sh" address,undefined
"$root/scripts/fuzz.sh" "$seconds"
"$root/scripts/sanitize.sh" thread
if [ "$form" = long ]; then
    "$root/scripts/sanitize.sh" realtime
fi
echo "== robustness checks passed ($form)"
