#!/usr/bin/env bash
# What --explain, --json and --diagnostics cost: the whole run over generated programs without
# them and with each (and all three), as time (median of RUNS runs, default 7) and peak
# resident memory, through the same stand-in LINK as run.sh. A run without them collects
# nothing, so its figures are those of run.sh.
#   - the whole run: MODULES modules (100) and LINES lines (200 000);
#   - many modules: BIG_MODULES (2500) modules, LINES lines.
#
#   bench/results.sh [BUILD_DIR]        (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
modules=${MODULES:-100}
lines=${LINES:-200000}
big_modules=${BIG_MODULES:-2500}
runs=${RUNS:-7}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=ON -DTESSARON_BENCH=ON >/dev/null
fi
tool=$build/tessaron
link_dir=$build/bench/link
if [ ! -x "$tool" ] || [ ! -x "$build/bench/gen_program" ] || [ ! -x "$link_dir/LINK" ]; then
  cmake --build "$build" -j"$(nproc)" --target tessaron gen_program bench_link >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

make_program() {  # dir modules lines
  mkdir -p "$1"
  "$build/bench/gen_program" "$1" "$2" "$3" 1 0 mixed >/dev/null
  : >"$1/ZED7.LIB"
  : >"$1/QBXQLB.LIB"
}

run_tool() {  # dir options...
  local dir=$1
  shift
  (cd "$dir" && unset TMP LIB INCLUDE COMSPEC && PATH="$link_dir:$PATH" &&
     exec "$tool" "$@" 'PROG;' </dev/null >"$dir/out.txt" 2>"$dir/err.txt") ||
    { cat "$dir/out.txt" "$dir/err.txt" >&2; echo "results.sh: the run in $dir failed" >&2; exit 1; }
  grep -q 'PROG.QLB Created.' "$dir/out.txt" || { cat "$dir/out.txt" >&2; exit 1; }
}

now() { echo "${EPOCHREALTIME/./}"; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
peak_kb() {  # dir options...
  local dir=$1
  shift
  (cd "$dir" && unset TMP LIB INCLUDE COMSPEC && PATH="$link_dir:$PATH" &&
     /usr/bin/time -f '%M' -o "$dir/rss.txt" "$tool" "$@" 'PROG;' </dev/null >/dev/null 2>&1)
  cat "$dir/rss.txt"
}

variants=("" "--explain" "--json r.json" "--diagnostics" "--explain --json r.json --diagnostics")
row() { printf '%-44s %12s %8s %10s\n' "$1" "$2" "$3" "$4"; }

for shape in "main $modules" "big $big_modules"; do
  read -r name count <<<"$shape"
  dir=$work/$name
  make_program "$dir" "$count" "$lines"
  for v in "${variants[@]}"; do run_tool "$dir" $v; done  # warm the cache, check each
  times=()
  for ((r = 0; r < runs; r++)); do
    for i in "${!variants[@]}"; do
      t=$(now); run_tool "$dir" ${variants[$i]}; times[$i]+="$(($(now) - t)) "
    done
  done
  echo "Program: $count modules, $lines lines; median of $runs runs"
  row "options" "time" "ratio" "peak RSS"
  base=$(printf '%s\n' ${times[0]} | median)
  for i in "${!variants[@]}"; do
    v=${variants[$i]}
    us=$(printf '%s\n' ${times[$i]} | median)
    kb=$(peak_kb "$dir" $v)
    row "${v:-(none)}" "$(awk -v u="$us" 'BEGIN { printf "%.1f ms", u / 1000 }')" \
        "$(awk -v a="$us" -v b="$base" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v k="$kb" 'BEGIN { printf "%.1f MB", k / 1024 }')"
  done
  [ -f "$dir/r.json" ] && echo "  results document: $(wc -c <"$dir/r.json") bytes"
done
