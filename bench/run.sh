#!/usr/bin/env bash
# The benchmarks in one run, each beside its target. The whole runs are timed by bench/timeit,
# which starts every command directly (no shell, no clock program in the timed part) and runs
# the commands interleaved, RUNS rounds of all of them, so that the machine's load moves every
# figure alike; figures are min / median / max, and ratios are of medians. LINK is a compiled
# stand-in that only writes the library. The shapes:
#   - the whole run: MODULES modules (100) and LINES lines (200 000), beside `wc -l` over the
#     same files and beside the floor (bench/floor: reads every file once, keeps or writes each
#     .UNR, writes the two outputs, starts LINK; no recognition);
#   - the shared-prefix worst case: 100 modules that each declare the same 159 never-used
#     names PROCNEVERnnn while their lines call PROCnnn, beside its own `wc -l`;
#   - names in another case on disk: CASE_MODULES (5000) modules whose files are in lower case
#     while the .MAK names them in upper case, beside the same tree in matching case;
#   - many modules: BIG_MODULES (2500) modules, run with the .UNR files of an earlier run there
#     and as a first run without them, each beside the floor doing the same;
#   - ALIAS at the end of one line of 200 000 CALLs, beside the same line without it;
#   - a shared include file: INCLUDE_MODULES (1000) modules that each include one 5000-line
#     .BI, beside the floor (which reads it once);
#   - a small program, 10 modules and 10 000 lines, and the start-up alone: tessaron --version.
# Then peak memory, and the in-process benchmarks of bench_analysis.
#
#   bench/run.sh [BUILD_DIR]        (default: build; the tool and the benchmarks are built there)
#   MODULES=100 LINES=200000 BIG_MODULES=2500 CASE_MODULES=5000 RUNS=7 CPU=2 bench/run.sh
# CPU, when set, pins every timed command to that core (taskset), as a quiet measurement wants.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
modules=${MODULES:-100}
lines=${LINES:-200000}
big_modules=${BIG_MODULES:-2500}
case_modules=${CASE_MODULES:-5000}
include_modules=${INCLUDE_MODULES:-1000}
runs=${RUNS:-7}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_TESTS=ON -DTESSARON_BENCH=ON >/dev/null
fi
tool=$build/tessaron
link_dir=$build/bench/link  # holds only LINK, the stand-in
timeit=$build/bench/timeit
floor=$build/bench/floor
if [ ! -x "$tool" ] || [ ! -x "$build/bench/gen_program" ] || [ ! -x "$build/bench/bench_analysis" ] ||
   [ ! -x "$link_dir/LINK" ] || [ ! -x "$timeit" ] || [ ! -x "$floor" ]; then
  cmake --build "$build" -j"$(nproc)" \
    --target tessaron gen_program bench_analysis bench_link bench_timeit bench_floor >/dev/null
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
copy_program() { rm -rf "$2"; cp -r "$1" "$2"; rm -f -- "$2"/*.UNR "$2"/out.txt; }

sources_of() { (cd "$1" && ls -- *.BAS *.BI 2>/dev/null); }
lines_of() { (cd "$1" && cat -- $(sources_of "$1") | wc -l); }

# One program with a single line: 200 000 CALLs of 290 names, with or without ": Y = ALIAS"
# at its end.
make_call_line() {  # dir tail
  mkdir -p "$1"
  awk -v tail="$2" 'BEGIN {
    for (i = 0; i < 200000; i++) printf "%sCALL P%03d", (i ? ": " : ""), i % 290
    printf "%s\r\n", tail }' >"$1/PROG.BAS"
  : >"$1/ZED7.LIB"
  : >"$1/QBXQLB.LIB"
}

# Modules that each include one big shared file: SHARED.BI of 5000 lines (50 DECLAREs, the rest
# constants and comments), M0001.BAS to Mnnnn.BAS calling a few of its routines.
make_shared_include() {  # dir modules
  mkdir -p "$1"
  awk -v dir="$1" -v n="$2" 'BEGIN {
    bi = dir "/SHARED.BI"
    for (i = 0; i < 5000; i++) {
      if (i % 100 == 0) printf "DECLARE SUB Shared%02d (A AS INTEGER)\r\n", i / 100 > bi
      else if (i % 3 == 0) printf "CONST K%04d = %d   '"'"' a constant of the shared file\r\n", i, i > bi
      else printf "'"'"' line %d of the shared declarations\r\n", i > bi
    }
    mak = dir "/PROG.MAK"
    for (m = 1; m <= n; m++) {
      name = sprintf("M%04d", m)
      if (m == 1) name = "PROG"
      printf "%s.BAS\r\n", name > mak
      f = dir "/" name ".BAS"
      printf "'"'"'$INCLUDE: '"'"'SHARED.BI'"'"'\r\n" > f
      for (l = 0; l < 20; l++) printf "CALL Shared%02d(%d)\r\nX = X + %d\r\n", (m + l) % 50, l, l > f
      close(f)
    }
  }'
  : >"$1/ZED7.LIB"
  : >"$1/QBXQLB.LIB"
}

main=$work/main
make_program "$main" "$modules" "$lines"
mapfile -t sources < <(sources_of "$main")
bytes=$(cd "$main" && cat -- "${sources[@]}" | wc -c)
count=$(lines_of "$main")
copy_program "$main" "$work/main-floor"
prefix=$work/prefix
make_program "$prefix" 100 "$lines" 0 shared-prefix
mapfile -t prefix_sources < <(sources_of "$prefix")
big=$work/big
make_program "$big" "$big_modules" "$lines"
big_count=$(lines_of "$big")
copy_program "$big" "$work/big-fresh"
copy_program "$big" "$work/big-floor"
copy_program "$big" "$work/big-floor-fresh"
matching=$work/matching
make_program "$matching" "$case_modules" "$lines"
copy_program "$matching" "$work/othercase"
(cd "$work/othercase" && for f in MOD*.BAS; do mv -- "$f" "${f,,}"; done)
make_call_line "$work/alias" ": Y = ALIAS"
make_call_line "$work/noalias" ""
make_shared_include "$work/include" "$include_modules"
copy_program "$work/include" "$work/include-floor"
little=$work/little
make_program "$little" 10 10000
mapfile -t little_sources < <(sources_of "$little")
little_count=$(lines_of "$little")

# The plan: NAME DIRECTORY OUTPUT PROGRAM ARGS..., one command a line, tab-separated.
pin=()
if [ -n "${CPU:-}" ]; then pin=(taskset -c "$CPU"); fi
plan=$work/plan
: >"$plan"
step() {  # name dir output program args...
  local IFS=$'\t'
  printf '%s\n' "$*" >>"$plan"
}
timed() {  # name dir output program args...: pinned when CPU is set
  local name=$1 dir=$2 output=$3
  shift 3
  step "$name" "$dir" "$output" "${pin[@]}" "$@"
}
timed wc "$main" - wc -l -- "${sources[@]}"
timed tool "$main" "$main/out.txt" "$tool" 'PROG;'
timed floor "$work/main-floor" - "$floor"
timed prefix-wc "$prefix" - wc -l -- "${prefix_sources[@]}"
timed prefix "$prefix" "$prefix/out.txt" "$tool" 'PROG;'
timed matching "$matching" "$matching/out.txt" "$tool" 'PROG;'
timed othercase "$work/othercase" "$work/othercase/out.txt" "$tool" 'PROG;'
timed big "$big" "$big/out.txt" "$tool" 'PROG;'
step '!clean' "$work/big-fresh" - find . -maxdepth 1 -name '*.UNR' -delete
timed fresh "$work/big-fresh" "$work/big-fresh/out.txt" "$tool" 'PROG;'
timed big-floor "$work/big-floor" - "$floor"
step '!clean' "$work/big-floor-fresh" - find . -maxdepth 1 -name '*.UNR' -delete
timed fresh-floor "$work/big-floor-fresh" - "$floor"
timed alias "$work/alias" "$work/alias/out.txt" "$tool" 'PROG;'
timed noalias "$work/noalias" "$work/noalias/out.txt" "$tool" 'PROG;'
timed include "$work/include" "$work/include/out.txt" "$tool" 'PROG;'
timed include-floor "$work/include-floor" - "$floor"
timed little-wc "$little" - wc -l -- "${little_sources[@]}"
timed little "$little" "$little/out.txt" "$tool" 'PROG;'
timed version "$work" - "$tool" --version

# Every run of the tool must report the library created; one round first warms the page cache
# and writes the .UNR files that the reruns find.
runner() { env -u TMP -u LIB -u INCLUDE -u COMSPEC PATH="$link_dir:$PATH" "$@"; }
runner "$timeit" 1 "$plan" >/dev/null
for dir in "$main" "$prefix" "$matching" "$work/othercase" "$big" "$work/big-fresh" "$work/alias" \
           "$work/noalias" "$work/include" "$little"; do
  grep -q 'PROG.QLB Created.' "$dir/out.txt" || { cat "$dir/out.txt" >&2; exit 1; }
done
runner "$timeit" "$runs" "$plan" >"$work/times.txt"
median_of() { awk -v n="$1" '$1 == n { print $3 }' "$work/times.txt"; }
spread_of() {
  awk -v n="$1" '$1 == n { printf "%.1f-%.1f", $2 / 1000, $4 / 1000 }' "$work/times.txt"
}
wc_us=$(median_of wc)
tool_us=$(median_of tool)
floor_us=$(median_of floor)
prefix_wc_us=$(median_of prefix-wc)
prefix_us=$(median_of prefix)
matching_us=$(median_of matching)
othercase_us=$(median_of othercase)
big_us=$(median_of big)
fresh_us=$(median_of fresh)
big_floor_us=$(median_of big-floor)
fresh_floor_us=$(median_of fresh-floor)
alias_us=$(median_of alias)
noalias_us=$(median_of noalias)
include_us=$(median_of include)
include_floor_us=$(median_of include-floor)
little_wc_us=$(median_of little-wc)
little_us=$(median_of little)
version_us=$(median_of version)

peak_kb() {  # dir: peak resident set of one run of the tool, in KiB
  (cd "$1" && runner /usr/bin/time -f '%M' -o "$1/rss.txt" "$tool" 'PROG;' </dev/null >/dev/null 2>&1)
  cat "$1/rss.txt"
}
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
rss_case_kept=$(peak_kb "$matching")  # with the .UNR files of the timed runs
rm -f -- "$matching"/*.UNR
rss_case_fresh=$(peak_kb "$matching")
rss_case=$((rss_case_kept > rss_case_fresh ? rss_case_kept : rss_case_fresh))

row() { printf '%-60s %22s %8s   %s\n' "$1" "$2" "$3" "${4:-}"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
timing() { echo "$(ms "$(median_of "$1")") ($(spread_of "$1"))"; }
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

echo "Program: $modules modules, $count lines, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB of sources; $runs interleaved rounds, median (min-max)${CPU:+, pinned to core $CPU}"
row what "figure" ratio target
row "wc -l over the sources" "$(timing wc)" "1.00"
row "floor: read, keep the .UNR files, write, start LINK" "$(timing floor)" "$(ratio "$floor_us")"
whole=$(ratio "$tool_us")
row "tessaron 'PROG;', the whole run (to wc -l)" "$(timing tool)" "$whole" \
    "$(at_most "$whole" 3.0) (stretch: $(at_most "$whole" 2.0 | sed 's/^target //'))"
row "the whole run to the floor" "" "$(ratio "$tool_us" "$floor_us")"
row "source analysed per second, whole run" \
    "$(awk -v b="$bytes" -v us="$tool_us" 'BEGIN { printf "%.0f MB/s", b / us }')" ""
shared=$(ratio "$prefix_us" "$prefix_wc_us")
row "wc -l, shared-prefix worst case (100 modules)" "$(timing prefix-wc)" "1.00"
row "tessaron, shared-prefix worst case (to its wc -l)" "$(timing prefix)" "$shared" \
    "$(at_most "$shared" 5.0)"
row "tessaron, $case_modules modules, names in matching case" "$(timing matching)" "1.00"
othercase=$(ratio "$othercase_us" "$matching_us")
row "tessaron, $case_modules modules, names in another case on disk" "$(timing othercase)" \
    "$othercase" "$(at_most "$othercase" 1.2 " x matching case")"
row "floor, $big_modules modules ($big_count lines), .UNR files there" "$(timing big-floor)" "1.00"
row "tessaron, $big_modules modules, .UNR files there (to the floor)" "$(timing big)" \
    "$(ratio "$big_us" "$big_floor_us")"
row "floor, $big_modules modules, first run" "$(timing fresh-floor)" "1.00"
fresh=$(ratio "$fresh_us" "$fresh_floor_us")
row "tessaron, $big_modules modules, first run (to the floor's)" "$(timing fresh)" "$fresh" \
    "$(at_most "$fresh" 1.5 " x the floor's first run")"
row "tessaron, one line of 200 000 CALLs" "$(timing noalias)" "1.00"
alias=$(ratio "$alias_us" "$noalias_us")
row "tessaron, the same line ending in ': Y = ALIAS'" "$(timing alias)" "$alias" \
    "$(at_most "$alias" 1.2 " x without")"
row "floor, $include_modules modules sharing a 5000-line include file" "$(timing include-floor)" "1.00"
row "tessaron, the same (to the floor)" "$(timing include)" "$(ratio "$include_us" "$include_floor_us")"
row "wc -l, small program (10 modules, $little_count lines)" "$(timing little-wc)" "1.00"
row "tessaron, small program (to its wc -l)" "$(timing little)" "$(ratio "$little_us" "$little_wc_us")"
row "start-up: tessaron --version" "$(timing version)" ""
row "peak resident memory, whole run" "$(mb "$rss_main")" ""
row "peak resident memory, 10 modules, 20 000 lines" "$(mb "$rss_small")" ""
row "peak resident memory, whole run + one 1 MB line" "$(mb "$rss_long")" ""
row "peak resident memory, $big_modules modules (with / without .UNR)" "$(mb "$rss_big_max")" "" \
    "$(below "$(awk -v k="$rss_big_max" 'BEGIN { print k / 1024 }')" 16 " MB") ($(mb "$rss_big") / $(mb "$rss_fresh"))"
row "peak resident memory, $case_modules modules (with / without .UNR)" "$(mb "$rss_case")" "" \
    "$(below "$(awk -v k="$rss_case" 'BEGIN { print k / 1024 }')" 16 " MB") ($(mb "$rss_case_kept") / $(mb "$rss_case_fresh"))"

# The in-process benchmarks, picked out of their JSON (one key to a line) by name and key.
"$build/bench/bench_analysis" --benchmark_format=json \
  --benchmark_filter='RecognizeLine|RecognizeLongLine|ScanModule|ScanProgram|ClassifyBuffer|FindRecord|LookupProc|SortRecords' \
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
gbs() {  # a form of BM_ClassifyBuffer: its GB/s, or - where the processor lacks it
  awk -v b="$(pick "BM_ClassifyBuffer/$1" bytes_per_second)" \
    'BEGIN { if (b == "") print "-"; else printf "%.1f", b / 1e9 }'
}
row "classifying a 64 KiB buffer: byte by byte / SSE2 / AVX2" "$(gbs 0) / $(gbs 1) / $(gbs 2) GB/s" ""
row "the same, collecting the cross-reference (--explain ...)" "$(mbs BM_ScanProgramXref)" \
    "$(awk -v a="$(pick BM_ScanProgramXref cpu_time)" -v b="$(pick BM_ScanProgram cpu_time)" \
       'BEGIN { printf "%.2f", a / b }')"
row "heap allocations per source line, whole program" \
    "$(awk -v a="$(pick BM_ScanProgram allocs/line)" 'BEGIN { printf "%.2f", a }')" ""
row "FindRecord, 300 rows, key in the last row" "$(us BM_FindRecord/missing:0)" ""
row "FindRecord, 300 rows, key in none" "$(us BM_FindRecord/missing:1)" ""
row "ProcTable lookup, 300 rows, key in none" "$(us BM_LookupProc/missing:1)" ""
row "SortRecords, 300 rows, sorted" "$(us BM_SortRecords/sorted0_reversed1_equal2:0)" ""
row "SortRecords, 300 rows, reversed" "$(us BM_SortRecords/sorted0_reversed1_equal2:1)" ""
row "SortRecords, 300 rows, all equal" "$(us BM_SortRecords/sorted0_reversed1_equal2:2)" ""
