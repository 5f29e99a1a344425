#!/bin/sh
# Real manuals in the other Japanese encodings, for the encoding judge: the
# pages that tests/render_japanese_pages.sh rendered to UTF-8, made one
# manual with CR LF line ends and a heading before each page, then
# converted with iconv to CP932, EUC-JP, ISO-2022-JP, UTF-16LE with its mark
# and UTF-16BE without (a character the target lacks is left out); beside
# them the system's message catalogues in EUC-JP, as compiled and as text.
# Each file is named for its encoding; an encoding iconv lacks, and a
# system without such pages or catalogues, leaves its files out, and the
# tests then skip them. Made once at build time, on the build host.
#   tests/encode_japanese_pages.sh RENDERED OUTDIR
set -eu
rendered=$1
out=$2
rm -rf "$out.part"
mkdir -p "$out.part"
if [ -s "$rendered" ]; then
  awk '{ if ($0 == "\001") printf "\r\nMEBU \345\210\251\347\224\250\350\200\205\343\203\236\343\203\213\343\203\245\343\202\242\343\203\253 %d\r\n", ++n; else printf "%s\r\n", $0 }' \
    "$rendered" > "$out.part/utf-8"
  for to in CP932 EUC-JP ISO-2022-JP UTF-16BE; do
    iconv -c -f UTF-8 -t "$to" "$out.part/utf-8" > "$out.part/$to" 2> /dev/null || rm -f "$out.part/$to"
  done
  if iconv -c -f UTF-8 -t UTF-16LE "$out.part/utf-8" > "$out.part/body" 2> /dev/null; then
    printf '\377\376' | cat - "$out.part/body" > "$out.part/UTF-16LE"
  fi
  rm -f "$out.part/body"
fi
for mo in /usr/share/locale/ja/LC_MESSAGES/*.mo; do
  [ -f "$mo" ] || continue
  if LC_ALL=C grep -aq 'charset=EUC-JP' "$mo"; then
    name=$(basename "$mo" .mo)
    cp "$mo" "$out.part/catalogue-$name.mo"
    if command -v msgunfmt > /dev/null 2>&1; then
      msgunfmt "$mo" > "$out.part/catalogue-$name.po" 2> /dev/null || rm -f "$out.part/catalogue-$name.po"
    fi
  fi
done
names=$(cd "$out.part" && ls | LC_ALL=C sort)
printf '%s\n' $names > "$out.part/list"
rm -rf "$out"
mv "$out.part" "$out"
