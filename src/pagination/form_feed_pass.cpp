#include "pagination/pagination.h"

#include <cstring>

#include "encoding/encoding.h"
#include "textio/textio.h"

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
constexpr std::size_t prefix_length = 4;
constexpr char heading_prefixes[2][prefix_length + 1] = {"MEBU", "ZOLK"};

// A line that begins with a heading's first byte may be a heading, and the
// line before it may be replaced: such lines go piece by piece.
constexpr textio::LineStops heading_starts = {heading_prefixes[0][0], heading_prefixes[1][0]};

// The character that the end of `piece` cuts, whose other bytes begin
// `next`: only a full piece without LF leaves its line to go on in the next
// one, so only such a piece is looked at. `walk_start` is where its line's
// walk enters it: past the bytes of a character that the piece before it
// began.
encoding::Cut cut_at_end(encoding::Encoding encoding, const textio::PieceView& piece, std::size_t walk_start,
                         const textio::PieceView& next) {
  if (piece.length != textio::piece_limit || piece.file_length != piece.length ||
      piece.text[piece.length - 1] == '\n') {
    return {};
  }
  return encoding::cut_character(encoding, piece.text, piece.length, walk_start, next.text, next.file_length);
}

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr std::size_t byte_order_mark_length = sizeof byte_order_mark - 1;

// A piece that ends with the first bytes of a character cut by the piece
// rule keeps them back until the next piece is settled: when that piece,
// which holds the rest of the character, becomes the form-feed line, they go
// with it, so that no part of a character stands before the form feed, where
// a Shift_JIS reader would take the form feed for a second byte and a UTF-8
// one would find a character broken. Otherwise they are written in their
// place. Everything else goes to the output as the input's stream hands it
// out.
//
// A view is used at most after the one read that follows it, as the stream
// promises, and nothing is kept as a view any longer: the kept-back bytes
// are settled only after a second read when the piece behind them goes on
// with its line, so they are kept by value.
class Copy {
 public:
  Copy(textio::TextStream& input, textio::TextStream& output, encoding::Encoding encoding)
      : input_(input), output_(output), encoding_(encoding) {}

  /// A piece written as itself, but for its first `written_ahead` bytes,
  /// which went out before, and its last `cut_bytes` bytes, which begin a
  /// character that the next piece ends, and wait.
  void piece(const textio::PieceView& piece, std::size_t cut_bytes, std::size_t written_ahead = 0) {
    release_withheld();
    textio::PieceView kept = piece;
    kept.text += written_ahead;
    kept.length -= cut_bytes + written_ahead;
    kept.file_length -= cut_bytes + written_ahead;
    for (std::size_t i = 0; i < cut_bytes; ++i) withheld_[i] = piece.text[kept.length + written_ahead + i];
    withheld_count_ = cut_bytes;
    if (kept.file_length > 0) textio::copy_piece(output_, input_, kept);
  }

  /// Lines that follow the last piece, all written as themselves.
  void lines(const textio::PlainLines& lines) { textio::copy_lines(output_, input_, lines); }

  /// The form-feed line in place of `piece`, whose first `walk_start` bytes
  /// end a character that began before it; bytes kept back before it lost
  /// the rest of their character to the replaced piece and are dropped.
  void form_feed_line(const textio::PieceView& piece, std::size_t walk_start) {
    // What is gone from the copy: the piece's characters, and a character
    // cut before it whose first bytes go with it.
    bool text = encoding::holds_text(encoding_, piece.text + walk_start, piece.text + piece.length);
    if (withheld_count_ > 0 && !text) {
      char cut[6];
      std::memcpy(cut, withheld_, withheld_count_);
      std::memcpy(cut + withheld_count_, piece.text, walk_start);
      text = encoding::holds_text(encoding_, cut, cut + withheld_count_ + walk_start);
    }
    withheld_count_ = 0;
    textio::write_text(output_, form_feed_line_text);
    ++result_.replaced;
    if (text) ++result_.replaced_with_text;
  }

  /// Writes bytes still kept back: the input has ended.
  void finish() { release_withheld(); }

  PassResult& result() { return result_; }

 private:
  static constexpr char form_feed_line_text[] = "\f\n";

  void release_withheld() {
    if (withheld_count_ == 0) return;
    textio::write_bytes(output_, withheld_, withheld_count_);
    withheld_count_ = 0;
  }

  textio::TextStream& input_;
  textio::TextStream& output_;
  encoding::Encoding encoding_;
  char withheld_[3] = {};  // the first bytes of a cut character: one in Shift_JIS, up to three in UTF-8
  std::size_t withheld_count_ = 0;
  PassResult result_;
};

// The first bytes the pass reads, judged as UTF-8 as they pass: one compare
// a piece or row once they are judged.
class Judge {
 public:
  void bytes(const char* text, std::size_t length) {
    if (judge_.wants_more()) judge_.judge(text, length);
  }
  void piece(const textio::PieceView& piece) { bytes(piece.text, piece.file_length); }
  void tell(PassResult& result) const {
    result.looks_utf8 = judge_.looks_utf8();
    result.looks_not_utf8 = judge_.looks_not_utf8();
  }

 private:
  encoding::Utf8Judge judge_;
};

}  // namespace

bool is_heading_line(textio::PieceView piece, const char* title, encoding::Encoding encoding) {
  // The prefix test is four byte compares; the title search walks the whole
  // piece, so it runs only for the few pieces that pass the first. A CR that
  // stands for the piece's LF cannot spoil the prefix, which holds neither.
  if (piece.length < prefix_length) return false;
  const bool has_prefix = std::memcmp(piece.text, heading_prefixes[0], prefix_length) == 0 ||
                          std::memcmp(piece.text, heading_prefixes[1], prefix_length) == 0;
  if (!has_prefix) return false;

  // The search reads the translated piece as a NUL-terminated text, which
  // ends at the piece's first NUL as it should.
  char text[textio::piece_capacity];
  textio::copy_translated(piece, text);
  return find_text_position(text, title, encoding) != 0;
}

PassResult run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                              const options::Settings& settings) {
  const auto encoding = settings.utf8_manual ? encoding::Encoding::utf8 : encoding::Encoding::shift_jis;
  Copy copy(input, output, encoding);
  Judge judge;
  textio::PieceView held;
  textio::PieceView next;
  // How many bytes at the start of the held piece end a character that the
  // piece before it began: where the walk of its line enters it.
  std::size_t held_walk_start = 0;
  if (!textio::read_piece(input, held)) {
    if (settings.form_feed_first) textio::write_text(output, form_feed_text);
  } else {
    judge.piece(held);
    // A UTF-8 byte-order mark stays first, before any form feed.
    std::size_t written_ahead = 0;
    if (encoding == encoding::Encoding::utf8 && held.file_length >= byte_order_mark_length &&
        std::memcmp(held.text, byte_order_mark, byte_order_mark_length) == 0) {
      textio::write_bytes(output, byte_order_mark, byte_order_mark_length);
      written_ahead = held_walk_start = byte_order_mark_length;
    }
    if (settings.form_feed_first) textio::write_text(output, form_feed_text);
    // A copy that cannot be written ends the pass at once: not another
    // byte of the manual is read for it. Its error stays in the stream.
    while (!textio::stream_failed(output)) {
      // Most lines are plain: no heading follows them and none needs a CR.
      // Those that wait in the buffer go as one row, and the last of them is
      // held; only the others come piece by piece.
      textio::PlainLines lines;
      if (textio::ends_line(held) && textio::take_plain_lines(input, heading_starts, lines)) {
        judge.bytes(lines.text, lines.length);
        judge.piece(lines.last);
        copy.piece(held, 0, written_ahead);
        copy.lines(lines);
        held = lines.last;
        held_walk_start = written_ahead = 0;
      }
      if (!textio::read_piece(input, next)) break;
      judge.piece(next);
      const encoding::Cut cut = cut_at_end(encoding, held, held_walk_start, next);
      if (is_heading_line(next, title, encoding)) {
        copy.form_feed_line(held, held_walk_start);
      } else {
        copy.piece(held, cut.before, written_ahead);
      }
      held = next;
      held_walk_start = cut.after;
      written_ahead = 0;
    }
    if (textio::stream_failed(output) || textio::stream_failed(input)) {
      judge.tell(copy.result());
      return copy.result();
    }
    copy.piece(held, 0, written_ahead);  // the last piece, written whole
  }
  copy.finish();

  if (settings.form_feed_last) textio::write_text(output, form_feed_text);
  judge.tell(copy.result());
  return copy.result();
}

}  // namespace pagination
