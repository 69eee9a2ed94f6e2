#!/usr/bin/env bash
# The benchmarks in one run: a generated program of 100 modules and 200 000 lines, analysed by
# one run of the tool (through a stand-in LINK that only writes the library), timed beside
# `wc -l` and `cat` over the same files, so that the figures are ratios and not bare times;
# then the in-process benchmarks of bench_analysis (recognition, scan, FindRecord, SortRecords).
# Prints a small table; the whole-run times are the median of RUNS runs (default 7).
#
#   bench/run.sh [BUILD_DIR]        (default: build; the tool and gen_program are built there)
#   MODULES=100 LINES=200000 RUNS=7 bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
modules=${MODULES:-100}
lines=${LINES:-200000}
runs=${RUNS:-7}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=ON -DTESSARON_BENCH=ON >/dev/null
fi
if [ ! -x "$build/tessaron" ] || [ ! -x "$build/bench/gen_program" ] || [ ! -x "$build/bench/bench_analysis" ]; then
  cmake --build "$build" -j"$(nproc)" --target tessaron gen_program bench_analysis >/dev/null
fi
tool=$build/tessaron
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A program directory: the sources, the two default libraries and a LINK that only writes the
# library it is given (the second comma field of its arguments, or of the response file that
# holds them): the run counts a library as created only when LINK wrote it.
make_program() {  # dir modules lines [longest]
  mkdir -p "$1/bin"
  "$build/bench/gen_program" "$1" "$2" "$3" 1 "${4:-0}" >/dev/null
  : >"$1/ZED7.LIB"
  : >"$1/QBXQLB.LIB"
  cat >"$1/bin/LINK" <<'EOF'
#!/bin/sh
args="$*"
case $args in @*) args=$(tr '\r\n' '  ' <"${args#@}") ;; esac
library=$(printf '%s\n' "$args" | cut -d, -f2 | tr -d ' ' | tr '\\' '/')
printf 'QLB\r\n' >"$library"
EOF
  chmod +x "$1/bin/LINK"
}

# Runs the tool on PROG; in the program directory, as a user would; fails unless it reports
# the library created.
run_tool() {  # dir
  (cd "$1" && env -u TMP -u LIB -u INCLUDE -u COMSPEC PATH="$1/bin:$PATH" "$tool" 'PROG;' \
     </dev/null >"$1/out.txt" 2>&1) || { cat "$1/out.txt" >&2; echo "run.sh: the run failed" >&2; exit 1; }
  grep -q 'PROG.QLB Created.' "$1/out.txt" || { cat "$1/out.txt" >&2; exit 1; }
}

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

peak_kb() {  # dir: peak resident set of one run of the tool, in KiB
  (cd "$1" && env -u TMP -u LIB -u INCLUDE -u COMSPEC PATH="$1/bin:$PATH" \
     /usr/bin/time -f '%M' -o "$1/rss.txt" "$tool" 'PROG;' </dev/null >/dev/null 2>&1)
  cat "$1/rss.txt"
}

main=$work/main
make_program "$main" "$modules" "$lines"
mapfile -t sources < <(cd "$main" && ls -- *.BAS *.BI)
bytes=$(cd "$main" && cat -- "${sources[@]}" | wc -c)
count=$(cd "$main" && cat -- "${sources[@]}" | wc -l)

run_tool "$main"  # warms the page cache and checks the run
wc_times=() cat_times=() tool_times=()
for ((r = 0; r < runs; r++)); do
  t=$(now); (cd "$main" && wc -l -- "${sources[@]}" >/dev/null); wc_times+=($(($(now) - t)))
  t=$(now); (cd "$main" && cat -- "${sources[@]}" >/dev/null); cat_times+=($(($(now) - t)))
  t=$(now); run_tool "$main"; tool_times+=($(($(now) - t)))
done
wc_us=$(printf '%s\n' "${wc_times[@]}" | median)
cat_us=$(printf '%s\n' "${cat_times[@]}" | median)
tool_us=$(printf '%s\n' "${tool_times[@]}" | median)

rss_main=$(peak_kb "$main")
small=$work/small
make_program "$small" 10 20000
rss_small=$(peak_kb "$small")
long=$work/long
make_program "$long" "$modules" "$lines" 1000000
rss_long=$(peak_kb "$long")

row() { printf '%-52s %14s %14s\n' "$1" "$2" "$3"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$wc_us" 'BEGIN { printf "%.1f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

echo "Program: $modules modules, $count lines, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB of sources; median of $runs runs"
row what figure "ratio to wc -l"
row "wc -l over the sources" "$(ms "$wc_us")" "1.0"
row "cat over the sources" "$(ms "$cat_us")" "$(ratio "$cat_us")"
row "tessaron 'PROG;', the whole run" "$(ms "$tool_us")" "$(ratio "$tool_us")"
row "source analysed per second, whole run" \
    "$(awk -v b="$bytes" -v us="$tool_us" 'BEGIN { printf "%.0f MB/s", b / us }')" ""
row "peak resident memory, whole run" "$(mb "$rss_main")" ""
row "peak resident memory, 10 modules, 20 000 lines" "$(mb "$rss_small")" ""
row "peak resident memory, whole run + one 1 MB line" "$(mb "$rss_long")" ""

# The in-process benchmarks, picked out of their JSON (one key to a line) by name and key.
"$build/bench/bench_analysis" --benchmark_format=json \
  --benchmark_filter='RecognizeLine|RecognizeLongLine|ScanModule|ScanProgram|FindRecord|LookupProc|SortRecords' \
  >"$work/bench.json" 2>"$work/bench.err" || { cat "$work/bench.err" >&2; exit 1; }
pick() {  # benchmark name, key
  awk -v name="\"$1\"," -v key="\"$2\":" '
    $1 == "\"name\":" { current = $2 }
    current == name && $1 == key { sub(/,$/, "", $2); print $2; exit }' "$work/bench.json"
}
mbs() { awk -v b="$(pick "$1" bytes_per_second)" 'BEGIN { printf "%.0f MB/s", b / 1e6 }'; }
us() { awk -v t="$(pick "$1" cpu_time)" 'BEGIN { printf "%.2f us", t / 1000 }'; }
row "recognition, 0 names not yet used in the module" "$(mbs BM_RecognizeLine/0)" ""
row "recognition, 50 names not yet used" "$(mbs BM_RecognizeLine/50)" ""
row "recognition, 300 names not yet used" "$(mbs BM_RecognizeLine/300)" ""
row "recognition, one line of 200 000 calls" \
    "$(awk -v t="$(pick BM_RecognizeLongLine/200000 cpu_time)" 'BEGIN { printf "%.1f ms", t }')" ""
row "one line of 1 000 / 200 000 calls, time per call" \
    "$(awk -v a="$(pick BM_RecognizeLongLine/1000 cpu_time)" -v b="$(pick BM_RecognizeLongLine/200000 cpu_time)" \
       'BEGIN { printf "%.0f / %.0f ns", a * 1e6 / 1000, b * 1e6 / 200000 }')" ""
row "ScanModules, one module of 100 000 lines" "$(mbs BM_ScanModule/100000)" ""
row "ScanModules, time per line at 1 000 / 100 000 lines" \
    "$(awk -v a="$(pick BM_ScanModule/1000 cpu_time)" -v b="$(pick BM_ScanModule/100000 cpu_time)" \
       'BEGIN { printf "%.0f / %.0f ns", a * 1e6 / 1000, b * 1e6 / 100000 }')" ""
row "ScanModules, the whole program in-process" "$(mbs BM_ScanProgram)" ""
row "heap allocations per source line, whole program" \
    "$(awk -v a="$(pick BM_ScanProgram allocs/line)" 'BEGIN { printf "%.2f", a }')" ""
row "FindRecord, 300 rows, key in the last row" "$(us BM_FindRecord/missing:0)" ""
row "FindRecord, 300 rows, key in none" "$(us BM_FindRecord/missing:1)" ""
row "ProcTable lookup, 300 rows, key in none" "$(us BM_LookupProc/missing:1)" ""
row "SortRecords, 300 rows, sorted" "$(us BM_SortRecords/sorted0_reversed1_equal2:0)" ""
row "SortRecords, 300 rows, reversed" "$(us BM_SortRecords/sorted0_reversed1_equal2:1)" ""
row "SortRecords, 300 rows, all equal" "$(us BM_SortRecords/sorted0_reversed1_equal2:2)" ""
