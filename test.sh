#!/usr/bin/env bash
# Builds and runs every test: a normal build, a short fuzzing run of every input parser (30 s each),
# an AddressSanitizer + UBSan build, and the player's threads under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
. tools/need.sh
need_packages cmake g++ make libgtest-dev libgmock-dev clang libclang-rt-14-dev timgm6mb-soundfont \
  pkg-config librtaudio-dev librtmidi-dev jackd2 jack-capture python3-rtmidi tmux qt6-base-dev xvfb xauth xdotool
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
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}
compile_release() {  # g++ reports some faults only when optimising at -O3: compiling is the test
  echo "== test-release build (compile only)"
  cmake -S . -B build/test-release -DCMAKE_BUILD_TYPE=Release -DKOBLA_TESTS=ON >/dev/null
  cmake --build build/test-release -j"$jobs"
}
run_suites normal
compile_release
echo "== fuzzing"
KOBLA_FUZZ_BUILD=build/fuzz fuzz/run.sh "${KOBLA_FUZZ_SECONDS:-30}"
run_suites asan -DKOBLA_SANITIZE=ON
echo "== test-tsan build (the threads of the player)"
cmake -S . -B build/test-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBLA_TSAN=ON >/dev/null
cmake --build build/test-tsan -j"$jobs" --target test_player
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/test-tsan/tests/test_player
