#!/bin/sh
# Runs a test program on its own Xvfb server. Exit 77 (skipped) when none can start.
SERVER_ARGS="-screen 0 800x900x24 -nolisten tcp"
# Start the search for a free display number at a random one: other test runs on
# this machine look for one at the same time (xvfb-run -a tries the next on a clash).
FIRST=$(( $$ % 400 + 100 ))
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIPPED: xvfb-run is not installed (scripts/install-deps installs xvfb)"
    exit 77
fi
if ! xvfb-run -n "$FIRST" -a -s "$SERVER_ARGS" true >/dev/null 2>&1; then
    echo "SKIPPED: no X server could start (xvfb-run failed)"
    exit 77
fi
QT_QPA_PLATFORM=xcb exec xvfb-run -n "$FIRST" -a -s "$SERVER_ARGS" "$@"
