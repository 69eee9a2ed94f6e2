#!/usr/bin/env bash
# cmake --install after a build of what scripts/example.sh builds (its --target list, read
# from the script itself), in a fresh build directory: the install must find every file it
# takes, the man page too, and the installed program must run.
#
#   install_test.sh SOURCE_DIR [CMAKE [CXX_COMPILER]]
set -uo pipefail
source=$1
cmake=${2:-cmake}
cxx=${3:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

targets=$(sed -n 's/^cmake --build build .*--target \(.*\)$/\1/p' "$source/scripts/example.sh")
if [ -z "$targets" ]; then
  echo "FAIL: no 'cmake --build build ... --target' line in scripts/example.sh"
  exit 1
fi
# shellcheck disable=SC2086 # targets is a list of words
if ! "$cmake" -S "$source" -B "$scratch/build" ${cxx:+-DCMAKE_CXX_COMPILER="$cxx"} \
  -DTESSARON_TESTS=OFF -DTESSARON_BENCH=OFF -DTESSARON_WIN_BUILD=OFF >"$scratch/configure.log" 2>&1 ||
  ! "$cmake" --build "$scratch/build" -j6 --target $targets >"$scratch/build.log" 2>&1; then
  echo "FAIL: the build of '$targets' failed"
  cat "$scratch/configure.log" "$scratch/build.log"
  exit 1
fi
if ! "$cmake" --install "$scratch/build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1; then
  fail "cmake --install after building only '$targets'"
  sed 's/^/    /' "$scratch/install.log"
fi
for file in bin/tessaron bin/LINK share/man/man1/tessaron.1.gz share/doc/tessaron/README.md; do
  [ -f "$scratch/prefix/$file" ] || fail "not installed: $file"
done
version=$("$scratch/prefix/bin/tessaron" --version 2>&1)
[ "$version" = "Tessaron Utility  Version 1.03" ] || fail "installed tessaron --version: '$version'"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install after a build of '$targets': every file there"
