# Sourced by test.sh and bench/realtime.sh: private JACK servers on the dummy driver (no sound card
# needed), one per period size, named kobla-<purpose>-$$-<period> ... and stopped again on exit.
# They run real-time (jackd -R: as root, SCHED_FIFO), so that the machine's other load makes them miss
# fewer cycles; a server that cannot start so runs without real-time scheduling.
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
    if ! jack_server_run "$name" -R "$rate" "$period"; then
      echo "JACK server $name could not start real-time: running it without real-time scheduling"
      if ! jack_server_run "$name" --no-realtime "$rate" "$period"; then
        echo "JACK server $name did not start:" >&2
        cat "$JACK_LOG_DIR/$name.log" >&2
        jack_servers_stop
        return 1
      fi
    fi
    JACK_SERVER_NAMES="$JACK_SERVER_NAMES $name"
  done
  export JACK_NO_START_SERVER=1
}

# One server, NAME SCHEDULING RATE PERIOD: status 0 once it answers; else it is stopped again.
jack_server_run() {
  local name=$1 scheduling=$2 rate=$3 period=$4 pid
  jackd -n "$name" "$scheduling" -d dummy -r "$rate" -p "$period" >"$JACK_LOG_DIR/$name.log" 2>&1 &
  pid=$!
  # Up to 10 s; a server that has exited is not waited for.
  local tries
  for tries in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    if [ "$(JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="$name" jack_wait -c 2>/dev/null)" = running ]; then
      JACK_SERVER_PIDS="$JACK_SERVER_PIDS $pid"
      return 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}

jack_servers_stop() {
  local pid
  for pid in $JACK_SERVER_PIDS; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  JACK_SERVER_PIDS=""
  [ -n "${JACK_LOG_DIR:-}" ] && rm -rf "$JACK_LOG_DIR"
  JACK_LOG_DIR=""
  return 0
}
