#!/usr/bin/env bash
# The cost of stems: a corpus song rendered to a 16-bit WAV alone and with --stems, in turn, ROUNDS
# times; the CPU time (user + system) of each, the lowest of the rounds, and their ratio.
#   bench/stems.sh [KOBLA_BINARY [SONG [ROUNDS]]]   (the song: simutrans_40-alternative.mid, 14 channels,
#   from KOBLA_CORPUS_DIR, else ../shared/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
kobla=$(realpath "${1:-build/release/kobla}")
song=$(realpath "${2:-${KOBLA_CORPUS_DIR:-../shared/corpus}/midi-good/simutrans_40-alternative.mid}")
rounds=${3:-5}
out=$(mktemp -d /tmp/kobla-stems.XXXXXX)
trap 'rm -rf "$out"' EXIT
# CPU seconds of one render.
cpu() {
  /usr/bin/time -f '%U %S' -o "$out/time" "$kobla" "$song" -g "$out/song.wav" -y "$@" >/dev/null 2>&1
  awk '{ printf "%.2f\n", $1 + $2 }' "$out/time"
}
best_mix=999999 best_stems=999999
for _ in $(seq "$rounds"); do
  rm -f "$out"/*.wav
  mix=$(cpu)
  cp "$out/song.wav" "$out/alone.wav"
  stems=$(cpu --stems)
  cmp -s "$out/song.wav" "$out/alone.wav" || { echo "the mix differs with --stems" >&2; exit 1; }
  best_mix=$(awk -v a="$best_mix" -v b="$mix" 'BEGIN { print (b < a ? b : a) }')
  best_stems=$(awk -v a="$best_stems" -v b="$stems" 'BEGIN { print (b < a ? b : a) }')
  echo "round: mix ${mix} s, stems ${stems} s"
done
files=$(ls "$out"/song.ch*.wav | wc -l)
awk -v m="$best_mix" -v s="$best_stems" -v f="$files" -v song="$(basename "$song")" 'BEGIN {
  printf "%s: %d stems; mix %.2f s, mix + stems %.2f s CPU (lowest of the rounds): %.2f times\n",
    song, f, m, s, s / m }'
