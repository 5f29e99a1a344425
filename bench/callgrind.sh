#!/usr/bin/env bash
# Counts the user-space instructions zolk runs per input byte on a generated
# 16 MiB manual, with valgrind's callgrind (a count, not a time: the same
# binary and input give the same figure on any load).
#   bench/callgrind.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: bench/callgrind.sh BUILD_DIR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_manual" $((16 * 1024 * 1024)) 1 > "$work/MEBU.DOC"
bytes=$(stat -c %s "$work/MEBU.DOC")
(cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  "$build/zolk" /D=A: > /dev/null 2> "$work/valgrind.log")
instructions=$(grep -E '^(summary|totals):' "$work/callgrind.out" | head -1 | awk '{print $2}')
awk -v i="$instructions" -v b="$bytes" \
  'BEGIN { printf "%d instructions for %d bytes: %.2f instructions per input byte\n", i, b, i / b }'
