// Pagination: the text search that steps by the manual's encoding (Shift_JIS,
// or UTF-8 under /U), the form-feed pass that starts every chapter of a
// manual on a fresh page, and the same pass telling where those form feeds
// would stand (/L).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "encoding/encoding.h"
#include "options/options.h"
#include "textio/textio.h"

namespace pagination {

using encoding::Encoding;
using encoding::EncodingVerdict;

/// The titles of the document table's other rows, in the manual's encoding,
/// for a pass to look for in lines that would be headings of theirs.
using OtherTitles = std::span<const char* const>;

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

/// A pattern that many texts are searched for, made once: where each of
/// its characters is whole (it looks at no byte past its end), a text holds
/// it at a character boundary exactly where its bytes stand there, and the
/// search is a byte search checked at the boundaries; else it is made
/// character by character.
struct TextPattern {
  const char* bytes = "";
  std::size_t length = 0;       // bytes before the NUL
  std::int16_t characters = 0;  // as `count_characters` counts them
  bool whole = false;
};
TextPattern prepare_pattern(const char* pattern, Encoding encoding = Encoding::shift_jis);

/// `find_text_position` of a prepared pattern, made with the same encoding.
std::int16_t find_text_position(const char* text, const TextPattern& pattern, Encoding encoding = Encoding::shift_jis);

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
  /// What the manual's bytes say of its encoding beside the one it was read
  /// in (`encoding::EncodingJudge::verdict`): `utf8` only without /U,
  /// `shift_jis` only under /U, the others either way.
  EncodingVerdict verdict = EncodingVerdict::as_read;
  /// The 64 KiB from the first byte above 0x7F, as stored (a character cut
  /// by their end, or by the manual's, counting as valid), are valid UTF-8;
  /// false for a manual of ASCII alone.
  bool looks_utf8 = false;
  /// Those bytes are no valid UTF-8.
  bool looks_not_utf8 = false;
  /// Of the other titles the pass was given, the index of the first that the
  /// first piece holding one holds, of the pieces that begin with "MEBU" or
  /// "ZOLK" and are no heading of the run's title (each piece that would be
  /// a heading of that title, the first piece of the manual among them);
  /// -1 for none. Looked for only until a heading of the run's title is
  /// found: after one, it may stay -1.
  int other_title = -1;
  /// The first line's first piece is a heading: a chapter that needs no form
  /// feed. Set by `list_breaks`; the copy's pass leaves it false.
  bool first_line_is_heading = false;
  /// The listener of `list_breaks` ended the pass.
  bool listener_stopped = false;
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
/// the first line. The file's bytes as stored, a mark among them, are
/// judged as they pass (`PassResult::verdict`), whatever the encoding; pieces that would be headings of an
/// `other_titles` row are told (`PassResult::other_title`). A failed write or read ends the pass at once: no
/// more of the manual is read once the copy cannot be written. Failures stay
/// in the streams' error states.
PassResult run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                              const options::Settings& settings, OtherTitles other_titles = {});

/// Bytes of the manual as a listing shows them, valid only during the call that hands them over.
struct BreakText { const char* bytes = nullptr; std::size_t length = 0; };
/// One form feed that the copy of the same run holds, where it stands.
enum class BreakKind : std::uint8_t { before_first_line, chapter, after_last_line };  // /F's, a heading's, /B's
/// Where a form feed stands. Lines are counted from 1, each ending at its LF
/// after the CR LF translation (a lone CR ends no line); nothing after the
/// 0x1A mark counts; under /U a byte-order mark at the start is no part of
/// line 1. Pieces are counted within their line from 1. A piece's text is
/// its own bytes as the pass reads them, before its LF: a character that
/// the piece rule cuts shows its first bytes at the end of one piece and its
/// others at the start of the next, as they stand in the manual.
struct BreakReport {
  BreakKind kind = BreakKind::chapter;
  // For a chapter: the piece the form-feed line takes the place of, and the heading piece after it.
  std::size_t replaced_line = 0;   // 1-based number of the line the replaced piece belongs to
  std::size_t replaced_piece = 0;  // 1-based number of that piece within its line (1 for a line's first piece)
  bool replaced_held_text = false; // as PassResult::replaced_with_text counts it
  BreakText replaced;              // the replaced piece's own bytes before its LF (translated: CR of CR LF dropped)
  std::size_t heading_line = 0;
  std::size_t heading_piece = 0;
  BreakText heading;               // the heading piece's bytes before its LF
};
/// Told of each form feed in the order the copy would hold them; `heard` returning false ends the pass at once
/// (the listing could not be written).
struct BreakListener { bool (*heard)(void* context, const BreakReport& report); void* context; };
/// The same pass as run_form_feed_pass, with the same decisions (built from the same code), making no copy:
/// it writes nothing anywhere and tells `listener` of each form feed the copy would hold. PassResult as for
/// the copy, plus whether the first line is a heading (a chapter that needs no form feed) and whether the
/// listener ended it. Only this pass counts lines; the copy's does not pay for them. A failed read ends it
/// at once, its error in the stream, as for the copy; nothing is read after `heard` returns false.
PassResult list_breaks(textio::TextStream& input, const char* title, const options::Settings& settings,
                       const BreakListener& listener, OtherTitles other_titles = {});

}  // namespace pagination
