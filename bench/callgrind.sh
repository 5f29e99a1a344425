#!/usr/bin/env bash
# Counts the user-space instructions zolk runs per input byte on a generated
# 16 MiB manual, with valgrind's callgrind (a count, not a time: the same
# binary and input give the same figure on any load). Its scratch folder goes
# at the end, also when the count is stopped.
#   bench/callgrind.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: bench/callgrind.sh BUILD_DIR}")
work=$(mktemp -d)
child=
trap 'rm -rf "$work"' EXIT
# A stop ends valgrind before the folder goes, or valgrind could write its
# report into the folder as it is being removed.
stop() {
  if [[ -n $child ]]; then
    kill "$child" 2> /dev/null || true
    wait "$child" || true
  fi
  exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM
"$build/bench/make_manual" $((16 * 1024 * 1024)) 1 > "$work/MEBU.DOC"
bytes=$(stat -c %s "$work/MEBU.DOC")
# Run in the background, so that a stop is taken at once rather than after
# valgrind ends; --vgdb=no, so that valgrind makes no pipes in /tmp.
(cd "$work" && exec valgrind --tool=callgrind --vgdb=no --callgrind-out-file="$work/callgrind.out" \
  "$build/zolk" /D=A: > /dev/null 2> "$work/valgrind.log") &
child=$!
wait "$child"
child=
instructions=$(grep -E '^(summary|totals):' "$work/callgrind.out" | head -1 | awk '{print $2}')
awk -v i="$instructions" -v b="$bytes" \
  'BEGIN { printf "%d instructions for %d bytes: %.2f instructions per input byte\n", i, b, i / b }'
