#!/usr/bin/env bash
# Builds and runs every test: a normal build, a short fuzzing run of every input parser (30 s each),
# an AddressSanitizer + UBSan build, and the player's threads under ThreadSanitizer.
# KOBLA_CORPUS_DIR: the real MIDI files the corpus tests read (default: shared/corpus beside the clone).
set -euo pipefail
[ -z "${KOBLA_CORPUS_DIR:-}" ] || KOBLA_CORPUS_DIR=$(realpath -m "$KOBLA_CORPUS_DIR")
cd "$(dirname "$0")"
. tools/need.sh
need_packages cmake g++ make libsndfile1-dev libebur128-dev libssl-dev parallel libgtest-dev libgmock-dev clang clang-format libclang-rt-14-dev \
  timgm6mb-soundfont libvorbis-dev musescore-general-soundfont-small \
  pkg-config librtaudio-dev librtmidi-dev libjack-jackd2-dev jackd2 jack-capture python3-rtmidi tmux qt6-base-dev xvfb xauth xdotool sox \
  desktop-file-utils groff-base dpkg-dev file pybind11-dev python3-dev python3-numpy python3-pytest python3-distributed
echo "== clang-format"
unformatted=$(find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 -P4 -I{} sh -c 'clang-format --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} | sort)
if [ -n "$unformatted" ]; then
  echo "Not clang-format clean (clang-format -i FILE...):" >&2
  echo "$unformatted" >&2
  exit 1
fi
export KOBLA_CORPUS_DIR=${KOBLA_CORPUS_DIR:-$(realpath -m ../shared/corpus)}
if [ -d "$KOBLA_CORPUS_DIR" ]; then
  echo "== corpus: $KOBLA_CORPUS_DIR"
else
  echo "== no corpus at $KOBLA_CORPUS_DIR: the corpus tests skip"
fi
# The sound-card tests play into private JACK servers on the dummy driver (periods of 64 and 1024
# frames), stopped again however the run ends; without them those tests skip.
. tools/jack_servers.sh
if jack_servers_start test 44100 64 1024; then
  trap jack_servers_stop EXIT
  export KOBLA_JACK_SERVERS="$JACK_SERVER_NAMES" KOBLA_JACK_LOG_DIR="$JACK_LOG_DIR"
else
  echo "== no JACK server could be started: the sound-card tests skip"
fi
jobs=$(nproc)
run_suites() {  # variant, cmake flags...
  local dir=build/test-$1
  shift
  echo "== $(basename "$dir") build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBLA_CORPUS_DIR="$KOBLA_CORPUS_DIR" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}
compile_release() {  # g++ reports some faults only when optimising at -O3: compiling is the test
  echo "== test-release build (compile only)"
  cmake -S . -B build/test-release -DCMAKE_BUILD_TYPE=Release -DKOBLA_TESTS=ON \
    -DKOBLA_CORPUS_DIR="$KOBLA_CORPUS_DIR" >/dev/null
  cmake --build build/test-release -j"$jobs"
}
run_suites normal
compile_release
echo "== fuzzing"
KOBLA_FUZZ_BUILD=build/fuzz fuzz/run.sh "${KOBLA_FUZZ_SECONDS:-30}"
run_suites asan -DKOBLA_SANITIZE=ON
echo "== test-tsan build (the threads of the player)"
cmake -S . -B build/test-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBLA_TSAN=ON \
  -DKOBLA_CORPUS_DIR="$KOBLA_CORPUS_DIR" >/dev/null
cmake --build build/test-tsan -j"$jobs" --target test_player
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/test-tsan/tests/test_player
