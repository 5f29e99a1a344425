#!/usr/bin/env bash
# Counts the user-space instructions zolk runs per input byte on a generated
# 16 MiB manual of either kind the generator makes (prose unless told), with
# valgrind's callgrind (a count, not a time: the same
# binary and input give the same figure on any load); the UTF-8 prose is read
# with /U. ascii-prose is the prose with an "a" for each byte above 0x7F, a
# manual that the encoding judge must read to its end. With --list the run is
# /L's, which reads the same and makes no copy (its listing goes to
# /dev/null). Its scratch folder goes at the end, also when the count is
# stopped.
#   bench/callgrind.sh [--kind=prose|long-lines-before-headings|utf8-prose|ascii-prose] [--list] BUILD_DIR
set -euo pipefail
usage="usage: bench/callgrind.sh [--kind=prose|long-lines-before-headings|utf8-prose|ascii-prose] [--list] BUILD_DIR"
kind=prose
list=
while [[ $# -gt 1 ]]; do
  case $1 in
    --kind=prose | --kind=long-lines-before-headings | --kind=utf8-prose | --kind=ascii-prose) kind=${1#--kind=}; shift ;;
    --list) list=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[[ $# -eq 1 ]] || { echo "$usage" >&2; exit 2; }
switches=(/D=A:)
[[ $kind == utf8-prose ]] && switches+=(/U)
[[ -n $list ]] && switches+=(/L)
build=$(realpath "$1")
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
if [[ $kind == ascii-prose ]]; then
  "$build/bench/make_manual" --kind=prose $((16 * 1024 * 1024)) 1 | LC_ALL=C tr '\200-\377' '[a*]' > "$work/MEBU.DOC"
else
  "$build/bench/make_manual" --kind="$kind" $((16 * 1024 * 1024)) 1 > "$work/MEBU.DOC"
fi
bytes=$(stat -c %s "$work/MEBU.DOC")
# Run in the background, so that a stop is taken at once rather than after
# valgrind ends; --vgdb=no, so that valgrind makes no pipes in /tmp.
(cd "$work" && exec valgrind --tool=callgrind --vgdb=no --callgrind-out-file="$work/callgrind.out" \
  "$build/zolk" "${switches[@]}" > /dev/null 2> "$work/valgrind.log") &
child=$!
wait "$child"
child=
instructions=$(grep -E '^(summary|totals):' "$work/callgrind.out" | head -1 | awk '{print $2}')
awk -v i="$instructions" -v b="$bytes" \
  -v k="$kind${list:+ /L}" 'BEGIN { printf "%s: %d instructions for %d bytes: %.2f instructions per input byte\n", k, i, b, i / b }'
