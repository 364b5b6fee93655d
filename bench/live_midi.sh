#!/usr/bin/env bash
# Live MIDI latency and bursts: the program started without a song on private JACK dummy servers at
# periods of 128 and 256 frames, and kobla_live_probe (bench/jack/live_probe.cpp) playing into
# kobla:midi_in and listening to the program's output in the same server's frames.
#   bench/live_midi.sh [BUILD_DIR [REPEATS]]     (BUILD_DIR configured with -DKOBLA_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
repeats=${2:-20}
kobla=$build/kobla
probe=$build/bench/kobla_live_probe
[ -x "$probe" ] || { echo "no $probe: configure $build with -DKOBLA_BENCH=ON and build kobla_live_probe" >&2; exit 2; }
. tools/jack_servers.sh
jack_servers_start live 44100 128 256
player=""
log=$(mktemp /tmp/kobla-live.XXXXXX)
cleanup() {
  [ -n "$player" ] && kill -INT "$player" 2>/dev/null && wait "$player" 2>/dev/null
  jack_servers_stop
  rm -f "$log"
}
trap cleanup EXIT
for name in $JACK_SERVER_NAMES; do
  export JACK_DEFAULT_SERVER=$name
  "$kobla" </dev/null >"$log" 2>&1 &
  player=$!
  for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^kobla-audio:' && break; sleep 0.1; done
  "$probe" "$repeats" || true
  kill -INT "$player" && wait "$player" || true
  player=""
  grep "Live MIDI" "$log" || echo "the program dropped no live messages"
  echo "JACK xruns in the server's log: $(grep -c XRun "$JACK_LOG_DIR/$name.log" || true)"
done
