#!/usr/bin/env bash
# Real-time playback under load: a dense corpus song played through JACK's dummy driver at 44100 Hz
# with periods of 128 and 64 frames, SECONDS each (default 60), while a busy loop keeps the other core
# occupied. Reports the xruns (the server's log and the program's own count), the silent buffers, the
# program's CPU read-out and top's figure for the same run.
#   bench/realtime.sh [KOBLA_BINARY [SONG [SECONDS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
kobla=${1:-build/release/kobla}
song=${2:-../shared/corpus/midi-good/simutrans_48-Techno-movement.mid}
seconds=${3:-60}
. tools/jack_servers.sh
jack_servers_start bench 44100 128 64
busy_pid=""
cleanup() {
  [ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null
  jack_servers_stop
}
trap cleanup EXIT
# The other core: one busy process.
sh -c 'while :; do :; done' &
busy_pid=$!
out=$(mktemp -d /tmp/kobla-bench.XXXXXX)
printf '%-8s %-10s %-10s %-14s %-10s %-10s\n' period "jack xruns" "own xruns" "silent bufs" "CPU read" "top %CPU"
for name in $JACK_SERVER_NAMES; do
  period=${name##*-}
  before=$(grep -c XRun "$JACK_LOG_DIR/$name.log" || true)
  # A pseudo-terminal makes the program show its status line (and its CPU read-out).
  JACK_DEFAULT_SERVER=$name script -qec "timeout -s INT $((seconds + 10)) $kobla '$song'" /dev/null \
    >"$out/$name.txt" 2>&1 &
  player=$!
  sleep $((seconds / 2))
  pid=$(pgrep -n -x kobla || true)
  top_cpu=$( [ -n "$pid" ] && top -b -n 2 -d 5 -p "$pid" | awk -v p="$pid" '$1 == p { c = $9 } END { print c }')
  sleep $((seconds - seconds / 2 - 5))
  [ -n "$pid" ] && kill -INT "$pid" 2>/dev/null
  wait "$player" || true
  after=$(grep -c XRun "$JACK_LOG_DIR/$name.log" || true)
  tr "\r" "\n" <"$out/$name.txt" | grep "CPU:" | tail -1
  status=$(tr '\r' '\n' <"$out/$name.txt" | grep 'CPU:' | tail -1 | sed 's/.*CPU: *\([0-9.]*%\).*/\1/')
  summary=$(grep 'silent buffers' "$out/$name.txt" | tail -1)
  own=$(echo "$summary" | sed 's/.*xruns \([0-9]*\).*/\1/')
  silent=$(echo "$summary" | sed 's/.*silent buffers \([0-9]*\).*/\1/')
  printf '%-8s %-10s %-10s %-14s %-10s %-10s\n' "$period" "$((after - before))" "$own" "$silent" "$status" "$top_cpu"
done
for name in $JACK_SERVER_NAMES; do echo "$name: late clients in the server log:"; grep -o "client = [a-z_]* was not finished" "$JACK_LOG_DIR/$name.log" | sort | uniq -c; done
rm -rf "$out"
