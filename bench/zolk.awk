# The same job as `zolk /T=0` in plain awk, for comparison: the line before
# each heading (a line that begins with MEBU or ZOLK and holds the title)
# becomes a form feed. Lines are handled in pieces of 255 bytes as zolk does;
# a last line without its line end gets one (awk cannot tell).
# Run with LC_ALL=C so that awk counts bytes:
#   LC_ALL=C awk -f zolk.awk MEBU.DOC > MEBU.OUT
BEGIN {
  title = "\227\230\227p\216\322\203}\203j\203\205\203A\203\213"  # 利用者マニュアル
  have_held = 0
}

function write_piece(piece) {
  if (substr(piece, length(piece), 1) == "\n")
    printf "%s\r\n", substr(piece, 1, length(piece) - 1)
  else
    printf "%s", piece
}

function take(piece,    prefix) {
  if (have_held) {
    prefix = substr(piece, 1, 4)
    if ((prefix == "MEBU" || prefix == "ZOLK") && index(piece, title) > 0)
      printf "\f\r\n"
    else
      write_piece(held)
  }
  held = piece
  have_held = 1
}

{
  line = $0
  mark = index(line, "\032")
  if (mark > 0) {
    text = substr(line, 1, mark - 1)
  } else {
    # A CR before the line feed belongs to the line end; any other CR is text.
    if (substr(line, length(line), 1) == "\r") line = substr(line, 1, length(line) - 1)
    text = line "\n"
  }
  while (length(text) > 255) {
    take(substr(text, 1, 255))
    text = substr(text, 256)
  }
  if (text != "") take(text)
  if (mark > 0) exit
}

END {
  if (have_held) write_piece(held)
}
