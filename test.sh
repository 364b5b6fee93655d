#!/usr/bin/env bash
# Builds and runs every test twice: a normal build and an AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")"
. tools/need.sh
need_packages cmake g++ make libgtest-dev libgmock-dev timgm6mb-soundfont
jobs=$(nproc)
for variant in normal asan; do
  dir=build/test-$variant
  flags=()
  [ "$variant" = asan ] && flags=(-DKOBLA_SANITIZE=ON)
  echo "== $variant build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
done
