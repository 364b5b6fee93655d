#!/bin/sh
# Run on an X server (on_x.sh) by tests/app/window_program_test.cpp: plays SONG with the window, clicks "Info" at
# its centre (dialog units scaled to the window's size), prints the titles of the windows then shown
# (one "shown=" line each), and ends the program with SIGTERM.
#   info_clicks.sh KOBLA SONG LOCAL_DIR LOG
K="$1"; SONG="$2"
"$K" "$SONG" -l "$3" >>"$4" 2>&1 </dev/null &
pid=$!
for i in $(seq 50); do [ "$("$K" --remote state)" = play ] && break; sleep 0.2; done
id=$(xdotool search --onlyvisible --name " - Kobla" | tail -1)
eval "$(xdotool getwindowgeometry --shell "$id")"
xdotool mousemove --window "$id" $((WIDTH * 108 / 186)) $((HEIGHT * 39 / 95)) click 1
sleep 1
for w in $(xdotool search --onlyvisible --pid $pid --name "."); do echo "shown=$(xdotool getwindowname "$w")"; done
kill $pid; wait $pid; echo "status=$?"
