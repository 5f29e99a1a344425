#!/bin/sh
# Renders the system's Japanese manual pages (Debian's manpages-ja among
# them) to UTF-8 text for the tests of /U, at 80 columns and at 200, whose
# lines run over several pieces: a line holding only the byte 0x01 before
# each page. Writes an empty file where there are no such pages or no groff,
# and the tests then skip. Rendered once at build time, on the build host,
# so that a test built for another host reads the same text.
#   tests/render_japanese_pages.sh OUT
set -eu
out=$1
folder=/usr/share/man/ja/man1
: > "$out.part"
if [ -d "$folder" ] && command -v groff > /dev/null 2>&1; then
  for width in "" "-rLL=200n"; do
    (cd "$folder" && ls | LC_ALL=C sort | head -n 60 | while read -r f; do
      printf '\001\n'
      # shellcheck disable=SC2086 # an empty width is no argument
      zcat -f "$f" | groff -k -Kutf-8 -man -Tutf8 -P-cbou $width
    done) 2> /dev/null >> "$out.part" || true
  done
fi
mv "$out.part" "$out"
