// Pagination: the Shift_JIS-aware text search and the form-feed pass that
// starts every chapter of a manual on a fresh page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options/options.h"
#include "textio/textio.h"

namespace pagination {

/// Characters before the NUL; a lead byte directly before it is not counted.
std::int16_t count_characters(const char* text);

/// -1, 0 or 1: how `a` and `b` order over their first `n` characters, each
/// character taken as an unsigned 16-bit code (a truncated one as 0).
int compare_characters(const char* a, const char* b, std::int16_t n);

/// 1-based character position of the first occurrence of `pattern` in `text`,
/// starting only at character boundaries; 0 when there is none. An empty
/// pattern is found at 1.
std::int16_t find_text_position(const char* text, const char* pattern);

/// True when `piece` begins with "MEBU" or "ZOLK" and holds `title`; only its
/// bytes before the first NUL are looked at.
bool is_heading_line(textio::PieceView piece, const char* title);

/// Copies `input` to `output` piece by piece, writing the form-feed line FF LF
/// in place of every piece that a heading line follows. One piece is held
/// back until the next one is known; pieces are written from where they stand
/// in the input stream. A view the input hands out is used at most after the
/// one read that follows it, and nothing is kept longer as a view: bytes
/// that must wait longer are kept by value. The first piece is never tested, the last never
/// replaced. Form feeds before the text and after it as `settings` ask.
/// Returns how many pieces it replaced by the form-feed line; failures stay
/// in the streams' error states.
std::size_t run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                        const options::Settings& settings);

}  // namespace pagination
