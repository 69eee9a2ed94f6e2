#!/usr/bin/env bash
# Builds everything and runs every test: the tool alone, as a machine without the test
# libraries builds it, and its Debian package; the normal build and every test; then the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer; then short fuzz
# runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)

# Without the tests and the benchmarks: exactly the tool and the bridge are built, and the
# package made from that build installs and runs.
cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=OFF -DTESSARON_BENCH=OFF >/dev/null
cmake --build build-plain -j"$jobs"
built=$(cd build-plain && find . -type f -perm -u+x -not -path '*/CMakeFiles/*' | LC_ALL=C sort)
if [ "$built" != $'./tessaron\n./tools/bin/LINK' ]; then
  echo "test.sh: the build without tests made other programs than tessaron and tools/bin/LINK:" >&2
  echo "$built" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-plain/CMakeCache.txt)
bash tests/package/deb_test.sh build-plain "$PWD" "$version"

# The tests are required here: a missing test library fails the run instead of quietly
# building without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=ON -DTESSARON_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESSARON_SANITIZE=ON -DTESSARON_TESTS=ON \
  -DTESSARON_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs" --timeout 600)

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
fi
