#!/bin/sh
# SPDX-License-Identifier: MIT
# Stands in for the console tool named by PAVONA_TOOL when help2man asks it
# for --help. The tools head their usage with "usage:", and help2man takes
# the synopsis only from a line that starts with "Usage:".
set -eu
"$PAVONA_TOOL" "$@" | sed 's/^usage:/Usage:/'
