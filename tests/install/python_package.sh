#!/usr/bin/env bash
# cmake --install into a scratch prefix, then the installed Python package, imported from there by the
# system's interpreter in another folder, finds the installed program's data and renders the installed
# demo as the installed program does; so does the tree moved elsewhere.
#   tests/install/python_package.sh BUILD_DIR PACKAGE_DIR_UNDER_PREFIX
set -euo pipefail
build=$(realpath "$1")
package_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -f "$scratch/prefix/$package_dir/kobla/__init__.py" ] || fail "not installed: $package_dir/kobla"
export HOME=$scratch/home XDG_CONFIG_HOME= XDG_DATA_HOME=
unset KOBLA_PROGRAM
mkdir -p "$HOME" "$scratch/elsewhere"
check() {  # prefix
  (cd "$scratch/elsewhere" && "$1/bin/kobla" "$1/share/kobla/demo.mid" -g cli.wav -y --no-window </dev/null >/dev/null 2>&1) ||
    fail "the program in $1 did not render"
  (cd "$scratch/elsewhere" && PYTHONPATH="$1/$package_dir" /usr/bin/python3 -c '
import sys, kobla
assert kobla.__file__.startswith(sys.argv[1]), kobla.__file__
audio = kobla.Synth().render(sys.argv[1] + "/share/kobla/demo.mid")
expected = kobla.read_wav("cli.wav")
sys.exit(0 if audio.shape == expected.shape and (audio == expected).all() and len(audio) > 44100 else 1)
' "$1") || fail "the package in $1 does not render what its program renders"
}
check "$scratch/prefix"
mv "$scratch/prefix" "$scratch/moved"
check "$scratch/moved"
echo "the installed package renders what the installed program renders"
