#!/usr/bin/env bash
# Builds the tool and the LINK bridge and runs the tool on the bundled example, in a copy of
# it under build/example/ (so the files a run leaves behind stay out of the source tree).
# Without TESSARON_LINK_EXE the bridge cannot run LINK and says so: the run then ends with
# the bridge's complaint and exit code 2.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the compiler and the build tools: the example needs none of the test libraries.
bash scripts/setup.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tessaron linkbridge
rm -rf build/example
cp -r examples/clock build/example
cd build/example
set +e
PATH="$PWD/../tools/bin:$PATH" ../tessaron 'CLOCK;'
code=$?
set -e
echo
echo "tessaron exit code: $code; files in build/example:"
ls -l
exit "$code"
