#!/usr/bin/env bash
# Runs one Qt Test program (or its Xvfb wrapper) for ctest, so that a skip
# reads as a skip: exit 77 (SKIP_RETURN_CODE) when the program passed but
# skipped a case; otherwise its own status, a failure never hidden as a skip.
# Usage: run-test.sh PROGRAM [ARGS...]
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -qE '^Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped' "$log"; then
  exit 77
fi
# 77 failed cases must not read as a skip.
[ "$rc" -eq 77 ] && exit 1
exit "$rc"
