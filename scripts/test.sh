#!/usr/bin/env bash
# Every test, in one CTest run of the tree build/run (cmake/test_run.cmake
# defines the tests), after setup:
#   scripts/test.sh [--quick | LABEL...] [-- CTEST-OPTIONS]
# TESTING.md says what each label runs and which run only on request.
set -euo pipefail
cd "$(dirname "$0")/.."
# Two runs in one checkout would share its trees and end each other's Wine:
# a second one waits. Only this shell holds the lock (9>&- for the rest).
mkdir -p build
exec 9>build/test-run.lock
if ! flock -n 9; then
  echo "test: another test run in this checkout is going on: waiting for it to end"
  flock 9
fi
bash scripts/setup.sh 9>&-
bash scripts/wine10.sh make 9>&-
export Q8_SET_UP=1
source scripts/project.sh
q8_with_display "$@" 9>&-
names=() options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) names+=(host asan) ;;
    --) shift; options+=("$@"); break ;;
    *) names+=("$1") ;;
  esac
  shift
done
if [ ${#names[@]} -eq 0 ]; then
  options+=(-LE '^on-request$')
else
  options+=(-L "^($(IFS='|'; echo "${names[*]}"))\$")
fi
[ -z "${Q8_E2E_TESTS:-}" ] || options+=(-R "$Q8_E2E_TESTS")
[ -z "${Q8_E2E_JOBS:-}" ] || options+=(-j "$Q8_E2E_JOBS")
cmake --preset run >build/run.log 2>&1 9>&- || { cat build/run.log; exit 1; }
rm -f build/mutate/summary.txt
status=0
ctest --preset run "${options[@]}" 9>&- || status=$?
[ ! -f build/mutate/summary.txt ] || tail -n 1 build/mutate/summary.txt
exit "$status"
