#!/usr/bin/env bash
# The house style (.clang-format) over every C++ file of the project, by clang-format 14: its
# version is pinned, since another formats the same file differently. Without arguments it
# formats the files in place; with --check it changes nothing, names each file that differs
# and fails, with the command that formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "format.sh: $formatter not found (bash scripts/setup.sh test installs it)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:tests/corpus/**')
else  # a source tree without its history (cpack's source package)
  mapfile -t files < <(find src tools tests bench -name '*.cpp' -o -name '*.h' | grep -v '^tests/corpus/' | LC_ALL=C sort)
fi
if [ "${1:-}" = "--check" ]; then
  drift=()
  for file in "${files[@]}"; do
    if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then drift+=("$file"); fi
  done
  if [ "${#drift[@]}" -gt 0 ]; then
    printf 'format.sh: not in the house style: %s\n' "${drift[@]}" >&2
    echo "format.sh: format them with: bash scripts/format.sh" >&2
    exit 1
  fi
  echo "format.sh: ${#files[@]} files in the house style"
else
  "$formatter" --style=file -i "${files[@]}"
fi
