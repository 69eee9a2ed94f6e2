#!/usr/bin/env bash
# How configure chooses the tests and the benchmarks, in fresh build directories, with
# GoogleTest and Google Benchmark hidden from find_package where a case needs a machine
# without them:
#   by default they are built when found, and otherwise left out with a message, so that
#   the tool still configures; asked for with ON, their absence is an error; OFF does not
#   look for them at all.
#
#   options_test.sh SOURCE_DIR [CMAKE [CXX_COMPILER]]
set -uo pipefail
source=$1
cmake=${2:-cmake}
cxx=${3:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-options-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
no_bench=-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON

# name | expected exit (0 or 1) | lines the output must hold, separated by '@' | arguments
cases=(
  "found|0|-- Tessaron tests: ON (GoogleTest found)||"
  "no-libs|0|-- Tessaron tests: OFF (GoogleTest not found; install libgtest-dev, or -DTESSARON_TESTS=ON to require it)@-- Tessaron benchmarks: OFF (the tests are off)|$no_gtest $no_bench"
  "no-bench|0|-- Tessaron tests: ON (GoogleTest found)@-- Tessaron benchmarks: OFF (Google Benchmark not found; install libbenchmark-dev, or -DTESSARON_BENCH=ON to require it)|$no_bench"
  "off|0|-- Tessaron tests: OFF (TESSARON_TESTS=OFF)@-- Tessaron benchmarks: OFF (TESSARON_BENCH=OFF)|-DTESSARON_TESTS=OFF -DTESSARON_BENCH=OFF"
  "tests-on-missing|1|TESSARON_TESTS=ON but GoogleTest was not found|-DTESSARON_TESTS=ON $no_gtest"
  "bench-on-missing|1|TESSARON_BENCH=ON but Google Benchmark was not found|-DTESSARON_BENCH=ON $no_bench"
  "bench-on-tests-off|1|TESSARON_BENCH=ON needs the tests as well|-DTESSARON_TESTS=OFF -DTESSARON_BENCH=ON"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name want_code want_lines args <<<"$row"
  dir=$scratch/$name
  # shellcheck disable=SC2086 # args is a list of words
  "$cmake" -S "$source" -B "$dir" -G "Unix Makefiles" ${cxx:+-DCMAKE_CXX_COMPILER="$cxx"} \
    $args >"$dir.log" 2>&1
  code=$?
  [ "$code" -ne 0 ] && code=1
  if [ "$code" != "$want_code" ]; then
    fail "$name: configure exit code $code, expected $want_code"
    sed 's/^/    /' "$dir.log"
    continue
  fi
  # CMake wraps a long error message over lines: compare the output joined into one line.
  joined=$(tr -s ' \n' '  ' <"$dir.log")
  IFS='@' read -r -a lines <<<"$want_lines"
  for line in "${lines[@]}"; do
    if [ "$want_code" = 0 ]; then
      grep -Fxq -- "$line" "$dir.log" || fail "$name: no line '$line'"
    else
      [[ $joined == *"$line"* ]] || fail "$name: no '$line' in the error"
    fi
  done
  [ "$code" = 0 ] || continue

  # The targets the build would make: the tool and the bridge always; tests only when on.
  targets=$("$cmake" --build "$dir" --target help 2>/dev/null | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
  for t in tessaron linkbridge; do
    grep -Fxq "$t" <<<"$targets" || fail "$name: no target $t"
  done
  tests_on=no
  [[ $want_lines == *"tests: ON"* ]] && tests_on=yes
  for t in e2e_tests driver_tests fault_tests; do
    has=no
    grep -Fxq "$t" <<<"$targets" && has=yes
    [ "$has" = "$tests_on" ] || fail "$name: target $t present: $has, tests on: $tests_on"
  done
  has=no
  grep -Fxq bench_analysis <<<"$targets" && has=yes
  want=no
  [[ $want_lines == *"benchmarks: ON"* ]] && want=yes
  # In "found" the benchmarks' line depends on this machine; any other case says it.
  if [[ $want_lines == *"benchmarks:"* ]] && [ "$has" != "$want" ]; then
    fail "$name: target bench_analysis present: $has, expected $want"
  fi
done

# OFF means not looked for: find_package leaves its cache entries behind when it runs.
if grep -Eq '^(GTest_DIR|GTEST_[A-Z_]*|benchmark_DIR):' "$scratch/off/CMakeCache.txt"; then
  fail "off: configure looked for GoogleTest or Google Benchmark:"
  grep -E '^(GTest_DIR|GTEST_[A-Z_]*|benchmark_DIR):' "$scratch/off/CMakeCache.txt" | sed 's/^/    /'
fi
# ... and the same check would see it if it had run.
grep -Eq '^(GTest_DIR|GTEST_[A-Z_]*):' "$scratch/found/CMakeCache.txt" ||
  fail "found: no GoogleTest cache entry, so the 'off' check proves nothing"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "${#cases[@]} configurations: all checks passed"
