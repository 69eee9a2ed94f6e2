#!/usr/bin/env bash
# The install and the Debian package as a user gets them: cmake --install into a scratch
# prefix, then the package built by cpack from BUILD_DIR, unpacked with dpkg-deb -x into a
# scratch directory (never installed), and run from there on the example it ships, with no
# LINK on PATH and then with its own bridge.
#
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION [CMAKE [CPACK]]
#
# Exit 77 (skipped) where there is no dpkg-deb: not a Debian host.
set -uo pipefail
build=$1
source=$2
version=$3
cmake=${4:-cmake}
cpack=${5:-cpack}

if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb not found: the Debian package is not tested here"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaron-deb-XXXXXX")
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
# expect_stripped PROGRAM...
expect_stripped() {
  if ! command -v readelf >/dev/null; then
    echo "readelf not found: not checked that $* are stripped"
    return
  fi
  local prog
  for prog in "$@"; do
    if [ ! -f "$prog" ]; then
      fail "$prog is missing"
    elif readelf -S -W "$prog" | grep -Eq '\.symtab|\.debug_'; then
      fail "$prog is not stripped"
    fi
  done
}

# A plain cmake --install strips (cpack strips in any case, so only this shows it).
if ! "$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install"
fi
expect_stripped "$scratch/prefix/bin/tessaron" "$scratch/prefix/bin/LINK"

# The package. -B keeps cpack's work files in the scratch directory, so that a cpack run by
# hand in the build directory meanwhile does not clash with this one.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$scratch"/pkg/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  ls -l "$scratch/pkg"
  echo "FAIL: cpack made not exactly one .deb"
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
expect_eq "package file name" "tessaron_${version}_${arch}.deb" "$(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "Package" tessaron "$(field Package)"
expect_eq "Version" "$version" "$(field Version)"
expect_eq "Architecture" "$arch" "$(field Architecture)"
expect_eq "Recommends" dosbox "$(field Recommends)"
maintainer_form='^[^<]+ <[^@>]+@[^>]+>$'
[[ $(field Maintainer) =~ $maintainer_form ]] || fail "Maintainer is no 'Name <address>': $(field Maintainer)"
expect_eq "Description summary" \
  "build a QuickBASIC Quick library of the routines a BASIC program needs" \
  "$(field Description | head -n 1)"
# Both programs are C++ and dynamically linked: without these the package installs and
# does not run.
depends=$(field Depends)
for lib in libc6 libstdc++6; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: '$depends'"
done

# Exactly these files, so that a stray install rule (a test program, a static library)
# shows here.
expected_files="./usr/bin/LINK
./usr/bin/tessaron
./usr/share/doc/tessaron/README.linkbridge.md
./usr/share/doc/tessaron/README.md
./usr/share/doc/tessaron/examples/clock/CLOCK.BAS
./usr/share/doc/tessaron/examples/clock/CLOCK.MAK
./usr/share/doc/tessaron/examples/clock/DOSINT.BI
./usr/share/doc/tessaron/examples/clock/DOSUTIL.BAS
./usr/share/doc/tessaron/examples/clock/QBXQLB.LIB
./usr/share/doc/tessaron/examples/clock/README.md
./usr/share/doc/tessaron/examples/clock/ZED7.LIB
./usr/share/doc/tessaron/examples/vscode/README.md
./usr/share/doc/tessaron/examples/vscode/tasks.json
./usr/share/doc/tessaron/tessaron-results.schema.json
./usr/share/man/man1/tessaron.1.gz"
expect_eq "files in the package" "$expected_files" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)"
# Owned by root, programs 755, everything else 644: what dpkg would install.
while read -r mode owner _ _ _ name; do
  case $name in
    */) want=drwxr-xr-x ;;
    ./usr/bin/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [ "$mode" = "$want" ] || fail "$name has mode $mode, not $want"
  [ "$owner" = root/root ] || fail "$name is owned by $owner"
done < <(dpkg-deb -c "$deb")

root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
tool=$root/usr/bin/tessaron
bridge=$root/usr/bin/LINK

expect_stripped "$tool" "$bridge"

# The version the program reports is the package's.
expect_eq "tessaron --version" "Tessaron Utility  Version $version" "$("$tool" --version)"
help=$("$tool" --help)
code=$?
expect_eq "tessaron --help exit code" 0 "$code"
[[ $help == *"Usage: tessaron "* ]] || fail "tessaron --help shows no usage: '$help'"

# run_example NAME PATH: the shipped example copied to a directory of its own and run as
# the README shows, with only PATH for LINK; output in $scratch/NAME.out, exit code echoed.
run_example() {
  cp -r "$root/usr/share/doc/tessaron/examples/clock" "$scratch/$1"
  (cd "$scratch/$1" &&
     env -u TESSARON_LINK_EXE -u TMP -u LIB -u INCLUDE -u COMSPEC PATH="$2" \
       "$tool" 'CLOCK;' </dev/null >"$scratch/$1.out" 2>&1)
  echo $?
}
has_line() { grep -Fxq -- "$2" "$1"; }

# No LINK on PATH: the analysis runs to the end and the run stops at the LINK stage.
mkdir "$scratch/nolink-path"
code=$(run_example nolink "$scratch/nolink-path")
expect_eq "exit code without LINK on PATH" 1 "$code"
has_line "$scratch/nolink.out" "Cannot find [LINK.EXE]!  Program terminated." ||
  { fail "no 'Cannot find [LINK.EXE]!' without LINK on PATH"; cat "$scratch/nolink.out"; }
expect_eq "CLOCK.LST" "$(printf 'INTERRUPT\r')" "$(cat "$scratch/nolink/CLOCK.LST")"
[ -s "$scratch/nolink/CLOCK.UNR" ] || fail "no CLOCK.UNR"

# The unpacked bridge on PATH and no LINK.EXE named: the run reaches the bridge, which says
# what it lacks.
code=$(run_example bridge "$root/usr/bin")
expect_eq "exit code with the bridge and no TESSARON_LINK_EXE" 2 "$code"
has_line "$scratch/bridge.out" "LINK bridge error: TESSARON_LINK_EXE is not set; set it to the host path of the DOS LINK.EXE that comes with QuickBASIC or BASIC PDS" ||
  { fail "the bridge's complaint is missing"; cat "$scratch/bridge.out"; }

# The man page is the source's, compressed, and man reads it.
page=$root/usr/share/man/man1/tessaron.1.gz
if ! gzip -dc "$page" | cmp -s - "$source/man/tessaron.1"; then
  fail "tessaron.1.gz does not unpack to man/tessaron.1"
fi
if command -v man >/dev/null; then
  # Wide and in the C locale, so that the NAME line is neither wrapped, justified nor given
  # a Unicode minus.
  shown=$(LC_ALL=C MANWIDTH=200 MANPAGER=cat PAGER=cat man -l "$page" 2>&1 | tr -s ' ')
  [[ $shown == *NAME*"tessaron - build a QuickBASIC Quick library of the routines a BASIC program needs"* ]] ||
    fail "man -l does not show the page: '$(head -n 5 <<<"$shown")'"
else
  echo "man not found: the page is not shown with man -l"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $(basename "$deb") unpacked and run: all checks passed"
