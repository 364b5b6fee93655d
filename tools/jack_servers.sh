# Sourced by test.sh and bench/realtime.sh: private JACK servers on the dummy driver (no sound card
# needed), one per period size, named kobla-<purpose>-$$-<period> ... and stopped again on exit.
#   jack_servers_start PURPOSE RATE PERIOD...   sets JACK_SERVER_NAMES and JACK_LOG_DIR
#   jack_servers_stop
jack_servers_start() {
  local purpose=$1 rate=$2
  shift 2
  JACK_LOG_DIR=$(mktemp -d /tmp/kobla-jack.XXXXXX)
  JACK_SERVER_NAMES=""
  JACK_SERVER_PIDS=""
  for period in "$@"; do
    local name="kobla-$purpose-$$-$period"
    jackd -n "$name" --no-realtime -d dummy -r "$rate" -p "$period" >"$JACK_LOG_DIR/$name.log" 2>&1 &
    JACK_SERVER_PIDS="$JACK_SERVER_PIDS $!"
    if ! JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="$name" timeout 10 jack_wait -w >/dev/null 2>&1; then
      echo "JACK server $name did not start:" >&2
      cat "$JACK_LOG_DIR/$name.log" >&2
      jack_servers_stop
      return 1
    fi
    JACK_SERVER_NAMES="$JACK_SERVER_NAMES $name"
  done
  export JACK_NO_START_SERVER=1
}

jack_servers_stop() {
  local pid
  for pid in $JACK_SERVER_PIDS; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  JACK_SERVER_PIDS=""
  [ -n "${JACK_LOG_DIR:-}" ] && rm -rf "$JACK_LOG_DIR"
  JACK_LOG_DIR=""
  return 0
}
