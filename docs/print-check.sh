#!/usr/bin/env bash
# The printing pipeline, run for real on the sample manual: zolk, then e2ps
# (which reads Shift_JIS with CR LF and starts a new page at each form feed)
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

cp "$here/examples/MEBU.DOC" "$work/"
status=0
# The sample has an introduction and three chapters; /F and /B each add a
# page break, before the first line and after the last.
for check in ":4" "/F:5" "/B:5" "/F /B:6"; do
  switches=${check%:*}
  expected=${check##*:}
  # shellcheck disable=SC2086 # the switches are meant to split
  got=$(pages $switches)
  echo "zolk /D=A: $switches | e2ps | ps2pdf: $got pages (expected $expected)"
  [ "$got" = "$expected" ] || status=1
done
exit $status
