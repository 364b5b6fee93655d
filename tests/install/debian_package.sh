#!/usr/bin/env bash
# The Debian package that CPack builds installs with apt-get, and the installed kobla shows its
# version and renders the installed demo from another folder; the package is removed again however
# the run ends. Skips (status 77) without root, apt-get or cpack, or when a kobla package is
# installed already (it is not this test's to replace).
#   tests/install/debian_package.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "not root: the package cannot be installed"
for tool in apt-get dpkg dpkg-deb cpack; do command -v $tool >/dev/null || skip "no $tool"; done
# One package test at a time on this machine: another checkout's would install the same package.
exec 9>/tmp/kobla-debian-package-test.lock
flock 9
dpkg-query -W -f='${Status}' kobla 2>/dev/null | grep -q 'install ok installed' && skip "kobla is installed already"

scratch=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' kobla 2>/dev/null | grep -q 'install ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kobla >/dev/null 2>&1 || dpkg --remove kobla >/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$scratch"/kobla_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in timgm6mb-soundfont librtaudio librtmidi libqt6widgets6 libsndfile1 libvorbisfile3; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
dpkg-deb -c "$deb" | grep -q '\./usr/share/kobla/GM.DAT$' || fail "no /usr/share/kobla/GM.DAT in the package"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 "$deb" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; fail "apt-get install $deb"; }
[ "$(/usr/bin/kobla --version | head -1)" = "kobla $(dpkg-deb -f "$deb" Version)" ] || fail "kobla --version"
mkdir "$scratch/elsewhere"
(cd "$scratch/elsewhere" && HOME=$scratch XDG_CONFIG_HOME= kobla /usr/share/kobla/demo.mid -g demo.wav -y --no-window \
  </dev/null >"$scratch/run.log" 2>&1) || { cat "$scratch/run.log"; fail "the installed kobla did not render"; }
[ "$(stat -c %s "$scratch/elsewhere/demo.wav")" -gt 1000000 ] || fail "demo.wav is too short"
man -w kobla >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man does not find kobla(1)"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"
