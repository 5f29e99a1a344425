#!/usr/bin/env bash
# The printing pipeline, run for real on the sample manual: zolk, then e2ps
# (which reads Shift_JIS with CR LF and starts a new page at each form feed)
# and ps2pdf; and the sample in UTF-8: zolk /U, then paps (which reads UTF-8,
# draws an empty line for each CR and starts a new page at each form feed)
# and ps2pdf. Checks that every chapter starts a page of its own.
#   docs/print-check.sh ZOLK
set -euo pipefail
zolk=$(realpath "${1:?usage: docs/print-check.sh ZOLK}")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
  got=$(pages $switches)
  echo "zolk /D=A: $switches | e2ps | ps2pdf: $got pages (expected $expected)"
  [ "$got" = "$expected" ] || status=1
  # shellcheck disable=SC2086
  got=$(utf8_pages $switches)
  echo "zolk /D=A: /U $switches | tr -d '\r' | paps | ps2pdf: $got pages (expected $expected)"
  [ "$got" = "$expected" ] || status=1
done
exit $status
