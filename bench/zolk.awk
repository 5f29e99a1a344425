# The same job as `zolk /T=0` in plain awk, for comparison: the line before
# each heading (a line that begins with MEBU or ZOLK and holds the title)
# becomes a form feed. Lines are handled in pieces of 255 bytes as zolk does,
# and when a cut falls inside a double-byte character and the piece with its
# second byte becomes the form feed, its first byte goes too, so that no lone
# first byte stands before the form feed. A last line without its line end
# gets one (awk cannot tell).
# Run with LC_ALL=C so that awk counts bytes:
#   LC_ALL=C awk -f zolk.awk MEBU.DOC > MEBU.OUT
BEGIN {
  title = "\227\230\227p\216\322\203}\203j\203\205\203A\203\213"  # 利用者マニュアル
  have_held = 0
  held_ends_in_cut = 0
  # The first bytes of double-byte characters, 0x81-0x9F and 0xE0-0xFC.
  leads = "\201\202\203\204\205\206\207\210\211\212\213\214\215\216\217" \
          "\220\221\222\223\224\225\226\227\230\231\232\233\234\235\236\237" \
          "\340\341\342\343\344\345\346\347\350\351\352\353\354\355\356\357" \
          "\360\361\362\363\364\365\366\367\370\371\372\373\374"
}

function write_piece(piece) {
  if (substr(piece, length(piece), 1) == "\n")
    printf "%s\r\n", substr(piece, 1, length(piece) - 1)
  else
    printf "%s", piece
}

# A held piece that ends in the first byte of a cut character is written
# without it, and the byte joins the next piece: written with it, or gone
# with it when the form feed takes its place. The heading test has looked
# at the next piece by then.
function take(piece,    prefix) {
  if (have_held) {
    prefix = substr(piece, 1, 4)
    if ((prefix == "MEBU" || prefix == "ZOLK") && index(piece, title) > 0) {
      printf "\f\r\n"
      held_ends_in_cut = 0
    } else if (held_ends_in_cut) {
      write_piece(substr(held, 1, length(held) - 1))
      piece = substr(held, length(held), 1) piece
      held_ends_in_cut = 0
    } else {
      write_piece(held)
    }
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
  if (length(text) <= 255) {
    if (text != "") take(text)
  } else {
    for (start = 1; length(text) - start >= 255; start += 255) {
      take(substr(text, start, 255))
      # The line's characters are counted from its start, and one ends at
      # every byte that is no first byte: so the piece's last byte begins a
      # character when an odd number of first bytes ends the piece.
      last = start + 254
      leads_at_end = 0
      while (leads_at_end < last && index(leads, substr(text, last - leads_at_end, 1)) > 0) leads_at_end++
      held_ends_in_cut = leads_at_end % 2 == 1
    }
    take(substr(text, start))
  }
  if (mark > 0) exit
}

END {
  if (have_held) write_piece(held)
}
