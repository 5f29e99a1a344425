// Pagination: the text search that steps by the manual's encoding (Shift_JIS,
// or UTF-8 under /U) and the form-feed pass that starts every chapter of a
// manual on a fresh page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/encoding.h"
#include "options/options.h"
#include "textio/textio.h"

namespace pagination {

using encoding::Encoding;

/// Characters before the NUL; in Shift_JIS a lead byte directly before it is
/// not counted.
std::int16_t count_characters(const char* text, Encoding encoding = Encoding::shift_jis);

/// -1, 0 or 1: how `a` and `b` order over their first `n` characters, each
/// character taken as an unsigned code: in Shift_JIS 16 bits (a truncated
/// one as 0), in UTF-8 its bytes in their order.
int compare_characters(const char* a, const char* b, std::int16_t n, Encoding encoding = Encoding::shift_jis);

/// 1-based character position of the first occurrence of `pattern` in `text`,
/// starting only at character boundaries; 0 when there is none. An empty
/// pattern is found at 1.
std::int16_t find_text_position(const char* text, const char* pattern, Encoding encoding = Encoding::shift_jis);

/// True when `piece` begins with "MEBU" or "ZOLK" and holds `title`; only its
/// bytes before the first NUL are looked at.
bool is_heading_line(textio::PieceView piece, const char* title, Encoding encoding = Encoding::shift_jis);

/// What a pass did, and what it saw of the manual's encoding.
struct PassResult {
  /// Pieces the form-feed line took the place of.
  std::size_t replaced = 0;
  /// Of those, pieces that took text away from the copy: a character other
  /// than the blanks (0x20, tab, CR, LF, FF, and the full-width blank: 0x81
  /// 0x40, or U+3000 under /U) that begins in the piece, or a character cut
  /// before it whose first bytes went with it. Under /U a byte-order mark at
  /// the start is no part of any piece.
  std::size_t replaced_with_text = 0;
  /// The first 64 KiB read are valid UTF-8 holding a character of two or
  /// more bytes (a character cut by the 64 KiB end counts as valid).
  bool looks_utf8 = false;
  /// The first 64 KiB read are not valid UTF-8.
  bool looks_not_utf8 = false;
};

/// Copies `input` to `output` piece by piece, writing the form-feed line FF LF
/// in place of every piece that a heading line follows. One piece is held
/// back until the next one is known; pieces are written from where they stand
/// in the input stream. A view the input hands out is used at most after the
/// one read that follows it, and nothing is kept longer as a view: bytes
/// that must wait longer are kept by value. The first piece is never tested,
/// the last never replaced. Form feeds before the text and after it as
/// `settings` ask.
/// Under `utf8_manual` the manual, and `title`, are UTF-8: the search and
/// the cut-character rule step by UTF-8 characters (up to three bytes are
/// kept back), and a byte-order mark at the start stays first in the copy,
/// before any form feed, and is invisible to the pass: what follows it, and
/// the counts, are those of the same run on the manual without it (its first
/// line's pieces begin after the mark). Without /U those bytes are text of
/// the first line. The first 64 KiB of the file, a mark among them, are
/// judged as UTF-8 as they pass, whatever the encoding. A failed write or read ends the pass at once: no
/// more of the manual is read once the copy cannot be written. Failures stay
/// in the streams' error states.
PassResult run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                              const options::Settings& settings);

}  // namespace pagination
