#!/usr/bin/env bash
# The printing pipeline, run for real on the sample manual: zolk /L for a
# look at the breaks, then zolk, e2ps (which reads Shift_JIS with CR LF and
# starts a new page at each form feed) and ps2pdf; and the sample in UTF-8:
# zolk /U /L, then zolk /U, paps (which reads UTF-8, draws an empty line for
# each CR and starts a new page at each form feed) and ps2pdf. Checks that
# every chapter starts a page of its own, and that the listing, which makes
# no copy, names one form feed fewer than the pages (each chapter of the
# sample fits on a page).
#   docs/print-check.sh ZOLK
set -euo pipefail
zolk=$(realpath "${1:?usage: docs/print-check.sh ZOLK}")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# listed FOLDER SWITCHES...: the form feeds zolk /L names, one line each in
# its form for scripts (LINE:heading, 0: and $:); fails if it made a copy.
listed() {
  local folder=$1
  shift
  rm -f "$folder/MEBU.OUT"
  (cd "$folder" && "$zolk" /D=A: /L "$@") | LC_ALL=C grep -cE '^([1-9][0-9]*|0|\$):' || true
  [ ! -e "$folder/MEBU.OUT" ] || { echo "zolk /L $* made a copy" >&2; exit 1; }
}

pages() {  # pages SWITCHES...: the page count of the PDF printed with them
  rm -f "$work/MEBU.OUT"
  (cd "$work" && "$zolk" /D=A: "$@" > /dev/null)
  e2ps -a4 -p "$work/MEBU.OUT" 2> /dev/null | ps2pdf - "$work/manual.pdf"
  pdfinfo "$work/manual.pdf" | awk '/^Pages:/ { print $2 }'
}

utf8_pages() {  # utf8_pages SWITCHES...: the same for the UTF-8 sample, with /U
  rm -f "$work/utf8/MEBU.OUT"
  (cd "$work/utf8" && "$zolk" /D=A: /U "$@" > /dev/null)
  tr -d '\r' < "$work/utf8/MEBU.OUT" | paps 2> /dev/null | ps2pdf - "$work/utf8.pdf"
  pdfinfo "$work/utf8.pdf" | awk '/^Pages:/ { print $2 }'
}

cp "$here/examples/MEBU.DOC" "$work/"
mkdir "$work/utf8"
iconv -f CP932 -t UTF-8 "$here/examples/MEBU.DOC" > "$work/utf8/MEBU.DOC"
status=0
# The sample has an introduction and three chapters, each shorter than a
# page; /F and /B each add a page break, before the first line and after the
# last.
for check in ":4" "/F:5" "/B:5" "/F /B:6"; do
  switches=${check%:*}
  expected=${check##*:}
  # shellcheck disable=SC2086 # the switches are meant to split
  got=$(listed "$work" $switches)
  echo "zolk /D=A: /L $switches: $got form feeds (expected $((expected - 1)))"
  [ "$got" = "$((expected - 1))" ] || status=1
  # shellcheck disable=SC2086
  got=$(pages $switches)
  echo "zolk /D=A: $switches | e2ps | ps2pdf: $got pages (expected $expected)"
  [ "$got" = "$expected" ] || status=1
  # shellcheck disable=SC2086
  got=$(listed "$work/utf8" /U $switches)
  echo "zolk /D=A: /U /L $switches: $got form feeds (expected $((expected - 1)))"
  [ "$got" = "$((expected - 1))" ] || status=1
  # shellcheck disable=SC2086
  got=$(utf8_pages $switches)
  echo "zolk /D=A: /U $switches | tr -d '\r' | paps | ps2pdf: $got pages (expected $expected)"
  [ "$got" = "$expected" ] || status=1
done
exit $status
