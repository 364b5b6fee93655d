#!/usr/bin/env bash
# Renders every song of the corpus with two builds of the program and compares the WAV files byte for
# byte: a change that must not alter the sound is checked with it.
#   tools/record_identity.sh OLD_KOBLA NEW_KOBLA [CORPUS_DIR]
# Exit status 0 when every song renders to the same bytes (or fails the same way) with both; 1 when one
# differs, and also when nothing was compared (no corpus, or no song in it): a check that compared
# nothing has not passed.
set -uo pipefail
old=$1 new=$2
corpus=${3:-$(dirname "$0")/../../shared/corpus}
[ -d "$corpus" ] || { echo "no corpus at $corpus: nothing compared" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
same=0 differ=0
while IFS= read -r -d '' song; do
  "$old" "$song" -g "$work/old.wav" -y >/dev/null 2>&1; old_status=$?
  "$new" "$song" -g "$work/new.wav" -y >/dev/null 2>&1; new_status=$?
  if [ "$old_status" = "$new_status" ] && { [ ! -e "$work/old.wav" ] && [ ! -e "$work/new.wav" ] ||
       cmp -s "$work/old.wav" "$work/new.wav"; }; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "DIFFERS: $song (exit $old_status / $new_status)"
  fi
  rm -f "$work/old.wav" "$work/new.wav"
done < <(find "$corpus" -type f \( -iname '*.mid' -o -iname '*.kar' -o -iname '*.rmi' \) -print0 | sort -z)
echo "$same songs identical, $differ differ"
[ $((same + differ)) -gt 0 ] || { echo "no song (.mid, .kar, .rmi) under $corpus: nothing compared" >&2; exit 1; }
[ "$differ" -eq 0 ]
