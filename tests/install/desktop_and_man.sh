#!/usr/bin/env bash
# The desktop entry validates, the man page renders without a warning and names every long option the
# program's --help lists.
#   tests/install/desktop_and_man.sh SOURCE_DIR KOBLA
set -euo pipefail
src=$1 kobla=$2
for tool in desktop-file-validate groff; do
  command -v $tool >/dev/null || { echo "SKIP: no $tool (desktop-file-utils, groff)"; exit 77; }
done
desktop-file-validate "$src/docs/kobla.desktop"
grep -qx 'MimeType=audio/midi;audio/x-midi;' "$src/docs/kobla.desktop"
grep -qx 'Exec=kobla %f' "$src/docs/kobla.desktop"
warnings=$(groff -ww -man -Tutf8 "$src/docs/kobla.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "groff: $warnings" >&2; exit 1; }
page=$(groff -man -Tutf8 -P-cbou "$src/docs/kobla.1" 2>/dev/null)
missing=0
for opt in $("$kobla" --help | grep -o -- '--[a-z][a-z_-]*' | sort -u); do
  grep -q -- "$opt" <<<"$page" || { echo "the man page lacks $opt" >&2; missing=1; }
done
[ $missing -eq 0 ]
echo "desktop entry valid, man page clean and complete"
