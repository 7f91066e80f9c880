#!/usr/bin/env bash
# The residency report: wake-ups per second on the simulated clock, then the
# real launcher under Wine watching for 60 s (or the seconds given): the
# 32-bit build, which ships, under Debian 12's Wine where this host runs 32-bit
# programs, else under Wine 10.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-run.sh
# All the tests install: the host build of the wake-ups count needs GoogleTest.
bash scripts/setup.sh
wine_script Q8 Q8ResidencyBench -- "$@"
wine="Debian 12's Wine"
[ "$Q8_RUN_FLAVOUR" = win32 ] || wine="Wine 10 ($Q8_RUN_WHY)"
cmake --preset host >/dev/null && cmake --build --preset host --target q8_wakeups_bench >/dev/null
build/host/q8_wakeups_bench
echo
echo "residency of the 32-bit build under $wine"
wine_session residency "$Q8_RUN_FLAVOUR"
"$Q8_WINE" build/win32/Q8ResidencyBench.exe "${1:-60}"
