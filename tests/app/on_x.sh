#!/bin/sh
# Runs SCRIPT with its arguments against a private X server (Xvfb) of SCREEN, then stops the server.
# The server picks a free display itself (-displayfd): choosing a number beforehand, as xvfb-run -a
# does, races with servers that are starting or stopping, and the client then finds no display.
#   on_x.sh SCREEN SCRIPT ARGS...
screen="$1"; shift
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; rm -f "$numfile"' EXIT
for i in $(seq 100); do [ -s "$numfile" ] && break; sleep 0.1; done
num=$(head -1 "$numfile")
[ -n "$num" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=":$num" sh "$@"
