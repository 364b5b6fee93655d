#!/usr/bin/env bash
# cmake --install into a scratch prefix, then the installed program, run from another folder, renders
# the installed demo with its installed data; so does the tree moved elsewhere, and without its
# definition file it says where it looked.
#   tests/install/install_tree.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/kobla share/kobla/GM.DAT share/kobla/GM.NOM share/kobla/KOBLA.CFG share/kobla/default.ini \
  share/kobla/demo.mid share/man/man1/kobla.1 share/applications/kobla.desktop \
  share/icons/hicolor/scalable/apps/kobla.svg share/doc/kobla/copyright; do
  [ -f "$scratch/prefix/$f" ] || fail "not installed: $f"
done

# A user's home of its own: nothing of the machine's user takes part.
export HOME=$scratch/home XDG_CONFIG_HOME= XDG_DATA_HOME=
mkdir -p "$HOME" "$scratch/elsewhere"
render() {  # prefix, output name
  (cd "$scratch/elsewhere" && "$1/bin/kobla" "$1/share/kobla/demo.mid" -g "$2" -y -v --no-window \
    </dev/null >"$scratch/log" 2>&1) || { cat "$scratch/log" >&2; fail "render with $1 failed"; }
  grep -q "definition file: $1/share/kobla/GM.DAT" "$scratch/log" || { cat "$scratch/log"; fail "GM.DAT not from $1"; }
  grep -q "configuration file: $1/share/kobla/KOBLA.CFG" "$scratch/log" || fail "KOBLA.CFG not from $1"
  grep -q "program names: $1/share/kobla/GM.NOM" "$scratch/log" || fail "GM.NOM not from $1"
  [ "$(stat -c %s "$scratch/elsewhere/$2")" -gt 1000000 ] || fail "$2 is too short"
}
render "$scratch/prefix" installed.wav
mv "$scratch/prefix" "$scratch/moved"
render "$scratch/moved" moved.wav
cmp -s "$scratch/elsewhere/installed.wav" "$scratch/elsewhere/moved.wav" || fail "the moved tree renders differently"

# A user's settings win over the installed ones.
mkdir -p "$HOME/.config/kobla"
printf '[kobla_config]\nversion = 1\nmixing_freq = 22050\n' >"$HOME/.config/kobla/KOBLA.CFG"
(cd "$scratch/elsewhere" && "$scratch/moved/bin/kobla" -v --version >/dev/null)  # runs before anything
(cd "$scratch/elsewhere" && "$scratch/moved/bin/kobla" "$scratch/moved/share/kobla/demo.mid" -g user.wav -y -v \
  --no-window </dev/null >"$scratch/log" 2>&1) || { cat "$scratch/log" >&2; fail "render with the user's settings"; }
grep -q "configuration file: $HOME/.config/kobla/KOBLA.CFG" "$scratch/log" || fail "the user's KOBLA.CFG was not read"
grep -q "mixing_freq = 22050" "$scratch/log" || fail "the user's settings were not used"

rm "$scratch/moved/share/kobla/GM.DAT"
set +e
(cd "$scratch/elsewhere" && "$scratch/moved/bin/kobla" "$scratch/moved/share/kobla/demo.mid" -g none.wav -y \
  --no-window </dev/null >"$scratch/log" 2>&1)
status=$?
set -e
[ $status -eq 255 ] || { cat "$scratch/log"; fail "a missing GM.DAT ended with $status"; }
grep -q "^looked in: .*$scratch/moved/bin/, .*$scratch/moved/share/kobla/\$" "$scratch/log" ||
  { cat "$scratch/log"; fail "the places looked in are not named"; }
grep -q "kobla -s FILE" "$scratch/log" || fail "no hint of -s FILE"
echo "installed, rendered from elsewhere, moved and rendered again"
