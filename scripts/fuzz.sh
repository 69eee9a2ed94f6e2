#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs every target for SECONDS (default 20), all at the same time. Fails when
# any target finds something; the input that did it is kept in build-fuzz/findings/TARGET/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   FUZZ_FORKS=N  runs N fuzzing processes per target (libFuzzer -fork), for long runs
#
# The corpus that each target grows is kept in build-fuzz/corpus/TARGET/ and taken up again by
# the next run; tests/fuzz/seeds/TARGET/ only seeds it and is never written.
set -euo pipefail
seconds=${1:-20}
shift || true
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz

# A clang that links libFuzzer with both sanitizers: the one scripts/setup.sh installs first.
cxx=""
for candidate in clang++ clang++-16 clang++-15; do
  if command -v "$candidate" >/dev/null &&
     echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
       "$candidate" -fsanitize=fuzzer,address,undefined -x c++ - -o /dev/null 2>/dev/null; then
    cxx=$(command -v "$candidate")
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "fuzz.sh: no clang++ with libFuzzer (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in tests/fuzz/fuzz_*.cpp; do
    t=${f#tests/fuzz/fuzz_}
    targets+=("${t%.cpp}")
  done
fi

# A cache made with another compiler would be thrown away by CMake together with the options.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARON_FUZZ=ON -DTESSARON_SANITIZE=ON -DTESSARON_TESTS=ON -DTESSARON_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

forks=${FUZZ_FORKS:-0}
# The targets' temporary directories, and libFuzzer's own in fork mode, stay in here and go
# when the run is over, also after a crash.
export TMPDIR=$build/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  # Paths are absolute: some targets work in a temporary directory of their own.
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$root/tests/fuzz/seeds/$t")
  [ -f "$root/tests/fuzz/$t.dict" ] && args=(-dict="$root/tests/fuzz/$t.dict" "${args[@]}")
  ((forks > 0)) && args=(-fork="$forks" -ignore_crashes=0 "${args[@]}")
  "$build/tests/fuzz/fuzz_$t" "${args[@]}" >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done

found=0
printf '%-12s %14s %10s  %s\n' target executions exec/s result
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$build/fuzz_$t.log
  execs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1 || true)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tr -d '#' | tail -1 || true)
  rate=$(grep -oE 'exec/s: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1 || true)
  if ((status == 0)); then
    result=ok
  else
    result="FINDING (exit $status): see $log and $build/findings/$t/"
    found=$((found + 1))
  fi
  printf '%-12s %14s %10s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$result"
done
rm -rf "$TMPDIR"
echo "fuzz: $((${#targets[@]} - found)) passed, $found failed"
if ((found)); then
  for t in "${targets[@]}"; do
    if grep -qE '^==[0-9]+== ?ERROR|runtime error|^SUMMARY' "$build/fuzz_$t.log"; then
      echo "--- $t"
      grep -E -B3 -A12 '^==[0-9]+== ?ERROR|runtime error' "$build/fuzz_$t.log" | head -40
    fi
  done
  exit 1
fi
