#!/usr/bin/env bash
# Builds everything and runs every test: the tool alone, as a machine without the test
# libraries builds it, and its Debian package; the Windows build and its tests under wine;
# the normal build and every test; then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)

# The layers of src/: no include from a lower folder to a higher one, no circle. Every C++
# file in the house style (bash scripts/format.sh formats them).
python3 scripts/check_includes.py
bash scripts/format.sh --check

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
# The tool is linked static: C++ streams anywhere in it bring the locale machinery along (a
# megabyte of code, and its set-up at every start), which the tool has no use for.
if nm -C build-plain/tessaron 2>/dev/null | grep -q 'std::locale::'; then
  echo "test.sh: tessaron holds std::locale (a C++ stream crept in); read files with the platform's calls" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-plain/CMakeCache.txt)
bash tests/package/deb_test.sh build-plain "$PWD" "$version"

# Builds with the user's own flags: sanitizers asked for through CMAKE_CXX_FLAGS (every target,
# the tests and benchmarks too, whose static stand-in LINK the sanitizers refuse), and a
# distribution's hardening flags with link-time optimisation. Built only: the suite runs
# under the sanitizers below.
# The compiler's notes for these flags (false alarms of -O2 with sanitizers in the standard
# library's headers) are kept in the build folder and shown only when a build fails.
flags_build() {  # dir cmake-args...
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j"$jobs"; } >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "test.sh: the build in $dir failed (its log: $dir/build.log)" >&2
    exit 1
  fi
}
flags_build build-flags -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=ON -DTESSARON_BENCH=ON \
  -DTESSARON_WIN_BUILD=OFF -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined"
flags_build build-hardened -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=OFF -DTESSARON_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-flto=auto -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat -Werror=format-security" \
  -DCMAKE_EXE_LINKER_FLAGS="-flto=auto -Wl,-z,relro -Wl,-z,now"
build-hardened/tessaron --version >/dev/null

# The Windows build, cross-compiled with mingw-w64, and its unit tests under wine. One wine
# prefix for the whole run, made once, and one wine server kept running for it: a wine start
# then takes a tenth of a second instead of seconds. The server is ended however this ends.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true' EXIT
# The server runs in the prefix's directory, so that comes first; wineboot then fills the
# prefix, with wine's own notes on it (a 32-bit rundll32 that a 64-bit-only wine lacks) kept
# off the output. Made before the build, which already starts the test programs under wine
# to list their tests.
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true  # one may be running from an earlier run already
wineboot --init >/dev/null 2>&1
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARON_TESTS=ON >/dev/null
cmake --build build-win -j"$jobs"
(cd build-win && ctest --output-on-failure -j"$jobs" --timeout 300)

# The tests are required here: a missing test library fails the run instead of quietly
# building without them. The Linux build runs the wine cases of the Windows build too (the
# Windows tessaron.exe beside the Linux one on the same fixtures, and its console in tmux).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=ON -DTESSARON_BENCH=ON \
  -DTESSARON_WIN_BUILD="$PWD/build-win" >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESSARON_SANITIZE=ON -DTESSARON_TESTS=ON \
  -DTESSARON_BENCH=OFF -DTESSARON_WIN_BUILD=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs" --timeout 600)

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
fi
