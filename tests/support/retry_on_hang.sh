#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test program; a run that does not end within the time limit is
# ended and tried once more. Used for the scanner tests: SANE's test backend
# can deadlock inside the C library while its reader thread is cancelled, a
# hang of the backend, not of the program under test. Any other failure is
# reported at once.
limit=180
for attempt in 1 2; do
  timeout --kill-after=10 "$limit" "$@"
  rc=$?
  if [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ]; then
    exit "$rc"
  fi
  echo "retry_on_hang: no end within $limit s (attempt $attempt)" >&2
done
exit 1
