#!/usr/bin/env bash
# Installs the Debian packages a step needs, when they are missing (as root, or through sudo):
#
#   scripts/setup.sh build   a C++ compiler, cmake, make and nlohmann-json (a header the
#                            build takes for --json): enough to build and install the
#                            tool and the LINK bridge, and to run the example (example.sh)
#   scripts/setup.sh [test]  that and what the tests use (test.sh): GoogleTest, Google
#                            Benchmark, tmux (terminal tests), dosbox and nasm (the bridge in
#                            DOSBox), clang with libFuzzer (fuzz.sh), clang-format-14 (the
#                            style check, format.sh), dpkg-dev and man-db (the
#                            Debian package, its dependencies and its man page), and for
#                            the Windows build: the mingw-w64 cross compiler, GoogleTest's
#                            sources to build for it, and wine to run it
set -euo pipefail
build_packages=(cmake g++ make nlohmann-json3-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux dosbox nasm
               clang clang-format-14 libclang-rt-14-dev util-linux dpkg-dev man-db
               g++-mingw-w64-x86-64-posix googletest wine wine64)
case "${1:-test}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [build|test]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  # Installed, not merely known: a removed package leaves its status behind.
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
