#!/bin/sh
# Run on an X server (on_x.sh) by tests/app/window_program_test.cpp: plays SONG with the window, clicks its
# buttons with xdotool at their centres (dialog units scaled to the window's size), moves it, clicks
# Exit, and prints what it saw as name=value lines.
#   window_clicks.sh KOBLA SONG LOCAL_DIR LOG
K="$1"; SONG="$2"
"$K" "$SONG" -l "$3" >>"$4" 2>&1 </dev/null &
pid=$!
for i in $(seq 50); do [ "$("$K" --remote state)" = play ] && break; sleep 0.2; done
id=$(xdotool search --onlyvisible --name " - Kobla" | tail -1)
eval "$(xdotool getwindowgeometry --shell "$id")"
click() { xdotool mousemove --window "$id" $((WIDTH * $1 / 186)) $((HEIGHT * $2 / 95)) click 1; sleep 0.5; }
echo "title=$(xdotool getwindowname "$id")"
click 143 31; echo "paused=$("$K" --remote state)"
t0=$("$K" --remote times | cut -d' ' -f1)
click 143 31; echo "resumed=$("$K" --remote state)"
click 168 31; t1=$("$K" --remote times | cut -d' ' -f1); echo "skipped=$(( t1 - t0 >= 2000 ))"
xdotool windowmove "$id" 120 90; sleep 0.5
click 168 14; sleep 1
kill -0 $pid 2>/dev/null && { echo running=1; kill $pid; }
wait $pid; echo "status=$?"
