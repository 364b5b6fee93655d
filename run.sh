#!/usr/bin/env bash
# Builds kobla and renders a MIDI file to WAV: ./run.sh [song.mid [out.wav [options...]]]
# With no song it renders the bundled demo song to demo.wav.
set -euo pipefail
cd "$(dirname "$0")"
. tools/need.sh
need_packages cmake g++ make libsndfile1-dev libebur128-dev libssl-dev pkg-config librtmidi-dev libjack-jackd2-dev librtaudio-dev timgm6mb-soundfont libvorbis-dev qt6-base-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKOBLA_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" >build/release/build.log 2>&1 || { cat build/release/build.log; exit 1; }
song=${1:-$PWD/data/demo.mid}
out=${2:-$(basename "${song%.*}").wav}
shift $(( $# > 2 ? 2 : $# ))
exec build/release/kobla "$song" -g "$out" -y "$@"
