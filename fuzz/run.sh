#!/usr/bin/env bash
# Builds the libFuzzer harnesses and runs each for SECONDS on its seeds (generated ones, the MIDI
# corpus, the regression inputs). Fails when any harness reports a crash, a leak, a timeout or an
# out-of-memory. Needs clang and its runtime (Debian: clang libclang-rt-dev).
#   fuzz/run.sh SECONDS [HARNESS...]
# KOBLA_FUZZ_BUILD: build directory (build/fuzz); KOBLA_FUZZ_CORPUS: a corpus directory kept between
# runs (a fresh one otherwise); KOBLA_FUZZ_JOBS: harnesses run at once, and build jobs (3); findings
# are kept in the build directory's artifacts/.
set -euo pipefail
secs=${1:?usage: fuzz/run.sh SECONDS [HARNESS...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBLA_FUZZ_BUILD:-$root/build/fuzz}
shared=${KOBLA_CORPUS_DIR:-$root/../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKOBLA_FUZZ=ON -DKOBLA_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${KOBLA_FUZZ_JOBS:-3}
cmake --build "$build" -j"$jobs" >/dev/null

seeds=$work/seeds
"$build/fuzz/make_seeds" "$seeds"
for d in midi-good midi-bad midi-features; do
  [ -d "$shared/$d" ] || continue
  find "$shared/$d" -type f -size -256k -exec cp {} "$seeds/fuzz_midi/" \;
  mkdir -p "$seeds/fuzz_midi_file"
  find "$shared/$d" -type f -size -256k -exec cp {} "$seeds/fuzz_midi_file/" \;
done
# Regression inputs are named <harness>-<what>.
for f in "$root"/tests/fixtures/regress/fuzz_*; do
  [ -f "$f" ] || continue
  h=$(basename "$f")
  h=${h%%-*}
  mkdir -p "$seeds/$h" && cp "$f" "$seeds/$h/"
done

if [ $# -eq 0 ]; then
  set -- $(cd "$build/fuzz" && ls fuzz_* | sort)
fi
artifacts=$build/artifacts
mkdir -p "$artifacts" "$work/tmp"
# One harness; its verdict line goes to $work/verdict.<harness>.
fuzz_one() {
  local h=$1 corpus log execs cov
  corpus=${KOBLA_FUZZ_CORPUS:-$work/corpus}/$h
  mkdir -p "$corpus" "$seeds/$h" "$work/tmp/$h"
  log=$artifacts/$h.log
  if TMPDIR=$work/tmp/$h "$build/fuzz/$h" -max_total_time="$secs" -timeout=20 -rss_limit_mb=1536 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$h-" "$corpus" "$seeds/$h" \
      >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -a -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
    echo "$h: ok, $execs runs in ${secs}s, $cov" >"$work/verdict.$h"
  else
    { echo "$h: FAILED (log: $log)"; grep -a -m3 -E 'ERROR|SUMMARY|Test unit written' "$log" || true; } \
      >"$work/verdict.$h"
  fi
  # A harness leaves nothing in its temporary directory.
  if [ -n "$(ls -A "$work/tmp/$h")" ]; then
    echo "$h: FAILED (left files in TMPDIR: $(ls -A "$work/tmp/$h" | head -3 | tr '\n' ' '))" >>"$work/verdict.$h"
  fi
}

for h in "$@"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$h" &
done
wait
failed=()
for h in "$@"; do
  cat "$work/verdict.$h"
  grep -q FAILED "$work/verdict.$h" && failed+=("$h")
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
