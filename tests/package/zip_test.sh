#!/usr/bin/env bash
# The Windows zip as a user gets it: built by cpack from the Windows BUILD_DIR, unpacked into
# a scratch directory, its programs run from there under wine with nothing of the build
# beside them, on the example it ships, with its own bridge as the only LINK on PATH.
#
#   zip_test.sh BUILD_DIR VERSION WINRUN [CPACK [OBJDUMP]]
#
# WINRUN is the tests' winrun.exe, which starts a program with exactly the environment asked
# for (wine sets TMP and PATH itself). Exit 77 (skipped) without wine or unzip.
set -uo pipefail
build=$1
version=$2
winrun=$3
cpack=${4:-cpack}
objdump=${5:-x86_64-w64-mingw32-objdump}

for tool in wine unzip; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not found: the Windows zip is not tested here"
    exit 77
  fi
done
export WINEDEBUG=-all

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-zip-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
  fi
}
# A host path as a program under wine names it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

name=tessaron-$version-win64
(cd "$build" && "$cpack" -G ZIP >/dev/null) || { echo "FAIL: cpack -G ZIP"; exit 1; }
zip=$build/$name.zip
[ -f "$zip" ] || { echo "FAIL: cpack made no $zip"; exit 1; }

# Exactly these files, in one folder named after the package.
expected="$name/README.linkbridge.md
$name/README.md
$name/bin/LINK.exe
$name/bin/tessaron.exe
$name/examples/clock/CLOCK.BAS
$name/examples/clock/CLOCK.MAK
$name/examples/clock/DOSINT.BI
$name/examples/clock/DOSUTIL.BAS
$name/examples/clock/QBXQLB.LIB
$name/examples/clock/README.md
$name/examples/clock/ZED7.LIB
$name/examples/vscode/README.md
$name/examples/vscode/tasks.json
$name/tessaron-results.schema.json
$name/tessaron.txt"
listed=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
expect_eq "the files of the zip" "$expected" "$listed"

unzip -q "$zip" -d "$scratch" || { echo "FAIL: unzip"; exit 1; }
root=$scratch/$name

# Each program runs alone: it names no DLL but Windows' own (no libstdc++, libgcc or
# winpthread DLL of the compiler's).
if command -v "$objdump" >/dev/null; then
  for program in tessaron.exe LINK.exe; do
    dlls=$("$objdump" -p "$root/bin/$program" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort -f)
    foreign=$(printf '%s\n' "$dlls" | grep -viE '^(kernel32|msvcrt|user32|advapi32|psapi|shell32|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$' || true)
    expect_eq "DLLs that $program needs beyond Windows' own" "" "$foreign"
  done
else
  echo "$objdump not found: not checked which DLLs the programs need"
fi

# The man page as text for Notepad: every line ends with CR LF.
if LC_ALL=C grep -q $'[^\r]$' "$root/tessaron.txt"; then
  fail "tessaron.txt has a line without CR LF"
fi
grep -q "TESSARON_LINK_EXE" "$root/tessaron.txt" || fail "tessaron.txt is not the man page"

version_out=$(cd "$root" && wine "$winrun" -TMP -- "$(winpath "$root/bin/tessaron.exe")" --version)
expect_eq "tessaron.exe --version" "Tessaron Utility  Version $version"$'\r' "$version_out"

# The example from the zip with the zip's bridge on PATH: the report and the files, then the
# bridge's complaint that it has no LINK.EXE to run.
work=$scratch/clock
cp -r "$root/examples/clock" "$work"
out=$(cd "$work" && wine "$winrun" "PATH=$(winpath "$root/bin")" -TMP -LIB -INCLUDE \
  -TESSARON_LINK_EXE -TESSARON_DOSBOX -TESSARON_LIBS -TESSARON_SUPPORT_LIB -- \
  "$(winpath "$root/bin/tessaron.exe")" 'CLOCK;' 2>&1)
code=$?
expect_eq "exit code of the example run with the bridge and no LINK.EXE" 2 "$code"
case $out in
  *"LINK bridge error: TESSARON_LINK_EXE is not set"*) ;;
  *) fail "the example run did not show the bridge's complaint:"$'\n'"$out" ;;
esac
for file in CLOCK.UNR DOSUTIL.UNR CLOCK.LST External.obj; do
  [ -f "$work/$file" ] || fail "the example run left no $file"
done
expect_eq "CLOCK.LST of the example" "INTERRUPT"$'\r' "$(cat "$work/CLOCK.LST" 2>/dev/null)"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "the Windows zip: files, programs alone, man page text, the example with its bridge: ok"
