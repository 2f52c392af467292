#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then the quick sanitizer and fuzzing runs.
# KARVO_SKIP_ROBUSTNESS=1 stops after the ordinary suite (for quick local iterations).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

build_dir="${KARVO_BUILD_DIR:-$root/build}"
cd "$build_dir"

# Editor tests need an X server; start a private one when none is there. It must not reset when
# its last client goes: the atoms a test process names would be dropped under the next one.
ctest_command=(ctest --output-on-failure --parallel "$(nproc)")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "${ctest_command[@]}"
else
    "${ctest_command[@]}"
fi

if [ "${KARVO_SKIP_ROBUSTNESS:-0}" != 1 ]; then
    "$root/scripts/robustness.sh" quick
fi
