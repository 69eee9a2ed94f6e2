#!/usr/bin/env bash
# The benchmarks in one run, each beside its target: the tool's whole run over generated
# programs, timed beside `wc -l` and `cat` over the same files so that the figures are ratios
# and not bare times, through a compiled stand-in LINK that only writes the library (so that
# no LINK start-up worth the name is measured); then the in-process benchmarks of
# bench_analysis (recognition, scan, FindRecord, SortRecords). The programs:
#   - the whole run: MODULES modules (100) and LINES lines (200 000);
#   - the shared-prefix worst case: 100 modules that each declare the same 159 never-used
#     names PROCNEVERnnn while their lines call PROCnnn;
#   - many modules: BIG_MODULES (2500) modules, LINES lines, run once with the .UNR files of
#     an earlier run beside the modules and once without them, as a first run finds them;
#   - a small program, 10 modules and 10 000 lines, where the fixed cost of a run shows (its
#     start-up, the outputs, LINK's start), and the start-up alone: tessaron --version.
# Prints a small table; the whole-run times are the median of RUNS runs (default 7).
#
#   bench/run.sh [BUILD_DIR]        (default: build; the tool and the benchmarks are built there)
#   MODULES=100 LINES=200000 BIG_MODULES=2500 RUNS=7 bench/run.sh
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
link_dir=$build/bench/link  # holds only LINK, the stand-in
if [ ! -x "$tool" ] || [ ! -x "$build/bench/gen_program" ] || [ ! -x "$build/bench/bench_analysis" ] ||
   [ ! -x "$link_dir/LINK" ]; then
  cmake --build "$build" -j"$(nproc)" --target tessaron gen_program bench_analysis bench_link >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A program directory: the sources and the two default libraries.
make_program() {  # dir modules lines [longest [kind]]
  mkdir -p "$1"
  "$build/bench/gen_program" "$1" "$2" "$3" 1 "${4:-0}" "${5:-mixed}" >/dev/null
  : >"$1/ZED7.LIB"
  : >"$1/QBXQLB.LIB"
}

tool_env() { env -u TMP -u LIB -u INCLUDE -u COMSPEC PATH="$link_dir:$PATH" "$@"; }

# Runs the tool on PROG; in the program directory, as a user would (a subshell that becomes
# the tool, as the wc -l beside it becomes wc: no other program is started and timed with
# it); fails unless it reports the library created.
run_tool() {  # dir
  (cd "$1" && unset TMP LIB INCLUDE COMSPEC && PATH="$link_dir:$PATH" &&
     exec "$tool" 'PROG;' </dev/null >"$1/out.txt" 2>&1) ||
    { cat "$1/out.txt" >&2; echo "run.sh: the run in $1 failed" >&2; exit 1; }
}
# The run's own verdict, looked at outside the timing.
check_run() {  # dir
  grep -q 'PROG.QLB Created.' "$1/out.txt" || { cat "$1/out.txt" >&2; exit 1; }
}

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

peak_kb() {  # dir: peak resident set of one run of the tool, in KiB
  (cd "$1" && tool_env /usr/bin/time -f '%M' -o "$1/rss.txt" "$tool" 'PROG;' </dev/null >/dev/null 2>&1)
  cat "$1/rss.txt"
}

sources_of() { (cd "$1" && ls -- *.BAS *.BI 2>/dev/null); }

main=$work/main
make_program "$main" "$modules" "$lines"
mapfile -t sources < <(sources_of "$main")
bytes=$(cd "$main" && cat -- "${sources[@]}" | wc -c)
count=$(cd "$main" && cat -- "${sources[@]}" | wc -l)
prefix=$work/prefix
make_program "$prefix" 100 "$lines" 0 shared-prefix
mapfile -t prefix_sources < <(sources_of "$prefix")
big=$work/big
make_program "$big" "$big_modules" "$lines"
mapfile -t big_sources < <(sources_of "$big")
big_count=$(cd "$big" && cat -- "${big_sources[@]}" | wc -l)
little=$work/little
make_program "$little" 10 10000
mapfile -t little_sources < <(sources_of "$little")
little_count=$(cd "$little" && cat -- "${little_sources[@]}" | wc -l)

# Warms the page cache and checks the runs.
for dir in "$main" "$prefix" "$big" "$little"; do run_tool "$dir"; check_run "$dir"; done
wc_times=() cat_times=() tool_times=() prefix_wc_times=() prefix_times=()
big_times=() fresh_times=() little_wc_times=() little_times=() version_times=()
for ((r = 0; r < runs; r++)); do
  t=$(now); (cd "$main" && wc -l -- "${sources[@]}" >/dev/null); wc_times+=($(($(now) - t)))
  t=$(now); (cd "$main" && cat -- "${sources[@]}" >/dev/null); cat_times+=($(($(now) - t)))
  t=$(now); run_tool "$main"; tool_times+=($(($(now) - t))); check_run "$main"
  t=$(now); (cd "$prefix" && wc -l -- "${prefix_sources[@]}" >/dev/null); prefix_wc_times+=($(($(now) - t)))
  t=$(now); run_tool "$prefix"; prefix_times+=($(($(now) - t))); check_run "$prefix"
  t=$(now); run_tool "$big"; big_times+=($(($(now) - t))); check_run "$big"  # .UNR files there
  rm -f -- "$big"/*.UNR
  t=$(now); run_tool "$big"; fresh_times+=($(($(now) - t))); check_run "$big"
  # A small run is over in a few milliseconds: each figure is the mean of 10.
  t=$(now)
  for _ in 1 2 3 4 5 6 7 8 9 10; do (cd "$little" && wc -l -- "${little_sources[@]}" >/dev/null); done
  little_wc_times+=($((($(now) - t) / 10)))
  t=$(now); for _ in 1 2 3 4 5 6 7 8 9 10; do run_tool "$little"; done
  little_times+=($((($(now) - t) / 10))); check_run "$little"
  t=$(now); for _ in 1 2 3 4 5 6 7 8 9 10; do "$tool" --version >/dev/null; done
  version_times+=($((($(now) - t) / 10)))
done
wc_us=$(printf '%s\n' "${wc_times[@]}" | median)
cat_us=$(printf '%s\n' "${cat_times[@]}" | median)
tool_us=$(printf '%s\n' "${tool_times[@]}" | median)
prefix_wc_us=$(printf '%s\n' "${prefix_wc_times[@]}" | median)
prefix_us=$(printf '%s\n' "${prefix_times[@]}" | median)
big_us=$(printf '%s\n' "${big_times[@]}" | median)
fresh_us=$(printf '%s\n' "${fresh_times[@]}" | median)
little_wc_us=$(printf '%s\n' "${little_wc_times[@]}" | median)
little_us=$(printf '%s\n' "${little_times[@]}" | median)
version_us=$(printf '%s\n' "${version_times[@]}" | median)

rss_main=$(peak_kb "$main")
small=$work/small
make_program "$small" 10 20000
rss_small=$(peak_kb "$small")
long=$work/long
make_program "$long" "$modules" "$lines" 1000000
rss_long=$(peak_kb "$long")
rss_big=$(peak_kb "$big")  # with the .UNR files
rm -f -- "$big"/*.UNR
rss_fresh=$(peak_kb "$big")
rss_big_max=$((rss_big > rss_fresh ? rss_big : rss_fresh))

row() { printf '%-56s %14s %8s   %s\n' "$1" "$2" "$3" "${4:-}"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="${2:-$wc_us}" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
# The target beside its verdict: met, or missed and by how much (as a factor of the limit).
at_most() {  # figure limit [unit]
  awk -v f="$1" -v l="$2" -v u="${3:-}" 'BEGIN {
    if (f <= l) printf "target <= %s%s: met", l, u
    else printf "target <= %s%s: MISSED by %.0f%%", l, u, (f / l - 1) * 100 }'
}
below() {  # figure limit [unit]
  awk -v f="$1" -v l="$2" -v u="${3:-}" 'BEGIN {
    if (f < l) printf "target < %s%s: met", l, u
    else printf "target < %s%s: MISSED by %.0f%%", l, u, (f / l - 1) * 100 }'
}

echo "Program: $modules modules, $count lines, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB of sources; median of $runs runs"
row what figure ratio target
row "wc -l over the sources" "$(ms "$wc_us")" "1.00"
row "cat over the sources" "$(ms "$cat_us")" "$(ratio "$cat_us")"
whole=$(ratio "$tool_us")
row "tessaron 'PROG;', the whole run (to wc -l)" "$(ms "$tool_us")" "$whole" \
    "$(at_most "$whole" 3.0) (stretch: $(at_most "$whole" 2.0 | sed 's/^target //'))"
row "source analysed per second, whole run" \
    "$(awk -v b="$bytes" -v us="$tool_us" 'BEGIN { printf "%.0f MB/s", b / us }')" ""
shared=$(ratio "$prefix_us" "$prefix_wc_us")
row "wc -l, shared-prefix worst case (100 modules)" "$(ms "$prefix_wc_us")" "1.00"
row "tessaron, shared-prefix worst case (to its wc -l)" "$(ms "$prefix_us")" "$shared" \
    "$(at_most "$shared" 5.0)"
row "tessaron, $big_modules modules, $big_count lines, .UNR files there" "$(ms "$big_us")" ""
fresh=$(ratio "$fresh_us" "$big_us")
row "tessaron, $big_modules modules, first run without .UNR files" "$(ms "$fresh_us")" "$fresh" \
    "$(at_most "$fresh" 1.2 " x the run with them")"
row "wc -l, small program (10 modules, $little_count lines)" "$(ms "$little_wc_us")" "1.00"
row "tessaron, small program (to its wc -l)" "$(ms "$little_us")" "$(ratio "$little_us" "$little_wc_us")"
row "start-up: tessaron --version" "$(ms "$version_us")" ""
row "peak resident memory, whole run" "$(mb "$rss_main")" ""
row "peak resident memory, 10 modules, 20 000 lines" "$(mb "$rss_small")" ""
row "peak resident memory, whole run + one 1 MB line" "$(mb "$rss_long")" ""
row "peak resident memory, $big_modules modules (with / without .UNR)" "$(mb "$rss_big_max")" "" \
    "$(below "$(awk -v k="$rss_big_max" 'BEGIN { print k / 1024 }')" 16 " MB") ($(mb "$rss_big") / $(mb "$rss_fresh"))"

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
long_ms=$(pick BM_RecognizeLongLine/200000 cpu_time)
row "recognition, one line of 200 000 calls" \
    "$(awk -v t="$long_ms" 'BEGIN { printf "%.1f ms", t }')" "" "$(below "$long_ms" 30 " ms")"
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
