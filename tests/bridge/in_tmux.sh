#!/bin/sh
# Runs a command in a detached tmux session of a server of its own, where wine
# gives a Windows program a real console, and hands back its output and exit
# code. Usage: in_tmux.sh TMUX COMMAND [ARGUMENT...]
set -u
tmux=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/bridge-tmux.XXXXXX") || exit 1
socket=bridge-console-$$
trap '"$tmux" -L "$socket" kill-server 2>/dev/null; rm -rf "$dir"' EXIT

# The command as one line for the session's shell, every word quoted.
line=""
for word in "$@"; do
  line="$line '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
done
printf 'cd %s || exit 1\n%s >%s/out 2>&1\necho $? >%s/rc.tmp && mv %s/rc.tmp %s/rc\n' \
  "'$PWD'" "$line" "$dir" "$dir" "$dir" "$dir" >"$dir/run.sh"

"$tmux" -L "$socket" new-session -d -x 100 -y 30 "sh '$dir/run.sh'" || exit 1
waited=0
while [ ! -f "$dir/rc" ]; do
  if [ "$waited" -ge 1000 ]; then
    echo "in_tmux.sh: no end after 100 seconds" >&2
    cat "$dir/out" 2>/dev/null
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done
cat "$dir/out"
exit "$(cat "$dir/rc")"
