#include "pagination/pagination.h"

#include <cstring>

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
constexpr char form_feed_line[] = "\f\n";
constexpr std::size_t prefix_length = 4;

// True when the last byte of `piece` is the first byte of a double-byte
// character whose second byte begins the next piece. Only a full piece
// without LF leaves its line to go on in the next one, so only such a piece
// is walked, a character at a time from where its line's walk stands:
// past the first byte when that is the second byte of a character the piece
// before it began.
bool ends_inside_character(const textio::PieceView& piece, bool starts_with_second_byte) {
  if (piece.length != textio::piece_limit || piece.file_length != piece.length ||
      piece.text[piece.length - 1] == '\n') {
    return false;
  }
  std::size_t i = starts_with_second_byte ? 1 : 0;
  while (i + 1 < piece.length) i += textio::is_lead_byte(static_cast<std::uint8_t>(piece.text[i])) ? 2 : 1;
  return i + 1 == piece.length && textio::is_lead_byte(static_cast<std::uint8_t>(piece.text[i]));
}

// How it works: pieces that are written as they stand in the file, and
// follow each other there, are written together, one copy for a run of lines
// instead of one a line. The run lies in the input's buffer, so it grows
// only by a piece of its own turn, and is written out before a read could
// take its bytes away (`textio::outlives_next_read`).
//
// A piece that ends with the first byte of a character cut in two by the
// piece rule keeps that byte back until the next piece is settled: when that
// piece, which holds the second byte, becomes the form-feed line, the first
// byte goes with it, so that no lone lead byte stands before the form feed,
// where every Shift_JIS reader would take the form feed for its second byte.
// Otherwise the byte is written in its place.
class OutputRun {
 public:
  explicit OutputRun(textio::TextStream& output) : output_(output) {}

  /// A piece written as itself; `cut_at_end` as `ends_inside_character` says.
  void add(const textio::PieceView& piece, bool cut_at_end) {
    release_withheld();
    textio::PieceView kept = piece;
    if (cut_at_end) {
      --kept.length;
      --kept.file_length;
      withheld_ = piece.text + kept.length;
      withheld_byte_ = *withheld_;
    }
    if (!textio::written_as_in_file(kept)) {
      finish_run();
      textio::write_piece(output_, kept);
    } else if (begin_ != nullptr && begin_ + length_ == kept.text && kept.turn == turn_) {
      length_ += kept.file_length;
    } else {
      finish_run();
      begin_ = kept.text;
      length_ = kept.file_length;
      turn_ = kept.turn;
    }
  }

  /// The form-feed line in place of a piece; a first byte kept back before
  /// it lost its second byte to the replaced piece and is dropped.
  void add_form_feed_line() {
    withheld_ = nullptr;
    finish_run();
    textio::write_text(output_, form_feed_line);
  }

  /// Writes the run out when the next read of `input` could move it.
  void keep_through_read(const textio::TextStream& input) {
    if (begin_ != nullptr && turn_ != input.turn) finish_run();
  }

  /// Writes everything out, a byte kept back included.
  void finish() {
    release_withheld();
    finish_run();
  }

 private:
  void release_withheld() {
    if (withheld_ == nullptr) return;
    if (begin_ != nullptr && begin_ + length_ == withheld_) {
      ++length_;  // still in place behind the run
    } else {
      finish_run();
      textio::write_file_bytes(output_, &withheld_byte_, 1);
    }
    withheld_ = nullptr;
  }

  void finish_run() {
    if (length_ > 0) textio::write_file_bytes(output_, begin_, length_);
    begin_ = nullptr;
    length_ = 0;
  }

  textio::TextStream& output_;
  const char* begin_ = nullptr;
  std::size_t length_ = 0;
  std::uint32_t turn_ = 0;
  const char* withheld_ = nullptr;  // where the kept-back byte stands in the input
  char withheld_byte_ = 0;          // and its value, for when the run has gone
};

}  // namespace

bool is_heading_line(textio::PieceView piece, const char* title) {
  // The prefix test is four byte compares; the title search walks the whole
  // piece, so it runs only for the few pieces that pass the first. A CR that
  // stands for the piece's LF cannot spoil the prefix, which holds neither.
  if (piece.length < prefix_length) return false;
  const bool has_prefix = std::memcmp(piece.text, "MEBU", prefix_length) == 0 ||
                          std::memcmp(piece.text, "ZOLK", prefix_length) == 0;
  if (!has_prefix) return false;

  // The search reads the translated piece as a NUL-terminated text, which
  // ends at the piece's first NUL as it should.
  char text[textio::piece_capacity];
  textio::copy_translated(piece, text);
  return find_text_position(text, title) != 0;
}

void run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                        const options::Settings& settings) {
  if (settings.form_feed_first) textio::write_text(output, form_feed_text);

  OutputRun run(output);
  textio::PieceView held;
  textio::PieceView next;
  // Whether the held piece begins with the second byte of a character that
  // the piece before it began: where the walk of its line stands.
  bool held_starts_inside = false;
  if (textio::read_piece(input, held)) {
    for (;;) {
      run.keep_through_read(input);
      if (!textio::read_piece(input, next)) break;
      const bool held_cut = ends_inside_character(held, held_starts_inside);
      if (is_heading_line(next, title)) {
        run.add_form_feed_line();
      } else {
        run.add(held, held_cut);
      }
      held = next;
      held_starts_inside = held_cut;
    }
    run.add(held, false);  // the last piece, written whole
  }
  run.finish();

  if (settings.form_feed_last) textio::write_text(output, form_feed_text);
}

}  // namespace pagination
