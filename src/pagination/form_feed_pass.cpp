#include "pagination/pagination.h"

#include <cstring>

#include "sjis/sjis.h"
#include "textio/line_scan.h"

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
constexpr char form_feed_line[] = "\f\n";
constexpr std::size_t prefix_length = 4;
constexpr char heading_prefixes[2][prefix_length + 1] = {"MEBU", "ZOLK"};

// A line that begins with a heading's first byte may be a heading, and the
// line before it may be replaced: such lines go piece by piece.
constexpr textio::LineStops heading_starts = {heading_prefixes[0][0], heading_prefixes[1][0]};

// True when the last byte of `piece` is the first byte of a double-byte
// character whose second byte begins the next piece. Only a full piece
// without LF leaves its line to go on in the next one, so only such a piece
// is looked at. Its line's walk from one character to the next starts past
// the first byte when that is the second byte of a character the piece
// before it began. The walk need not be made: a character starts right
// behind any byte that is no lead byte, since that byte ends a character
// whether it is one itself or a second byte. So only the lead bytes in
// front of the last byte are counted, back to such a byte or to the walk's
// start; the characters among them come in pairs.
bool ends_inside_character(const textio::PieceView& piece, bool starts_with_second_byte) {
  const std::size_t last = piece.length - 1;
  if (piece.length != textio::piece_limit || piece.file_length != piece.length || piece.text[last] == '\n' ||
      !sjis::is_lead_byte(static_cast<std::uint8_t>(piece.text[last]))) {
    return false;
  }
  const std::size_t walk_start = starts_with_second_byte ? 1 : 0;
  std::size_t start = last;  // the first of the lead bytes that run up to `last`
  while (start > walk_start && sjis::is_lead_byte(static_cast<std::uint8_t>(piece.text[start - 1]))) --start;
  return (last - start) % 2 == 0;
}

// How it works: pieces that are written as they stand in the file, and
// follow each other there, are written together, a run of lines at a time,
// and from where they stand: the output keeps a reference to the run until
// it writes out. The run lies in the input's buffer, so it grows only by a
// piece of its own turn; before a read could take its bytes away
// (`textio::outlives_next_read`), it is handed to the output, and what the
// output holds of an older turn is written out.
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
    } else {
      extend(kept.text, kept.file_length, kept.turn);
    }
  }

  /// Lines that follow the last piece added, all written as themselves.
  void add(const textio::PlainLines& lines) { extend(lines.text, lines.length, lines.last.turn); }

  /// The form-feed line in place of a piece; a first byte kept back before
  /// it lost its second byte to the replaced piece and is dropped.
  void add_form_feed_line() {
    withheld_ = nullptr;
    finish_run();
    textio::write_text(output_, form_feed_line);
  }

  /// Hands the run to the output, and has the output write out, when the
  /// next read of `input` could move their bytes.
  void keep_through_read(const textio::TextStream& input) {
    if (begin_ != nullptr && turn_ != input.turn) finish_run();
    if (lent_ && lent_turn_ != input.turn) {
      textio::flush_stream(output_);
      lent_ = false;
    }
  }

  /// Writes everything out, a byte kept back included, so that the output
  /// holds no reference into the input any more.
  void finish() {
    release_withheld();
    finish_run();
    if (lent_) textio::flush_stream(output_);
    lent_ = false;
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

  void extend(const char* text, std::size_t length, std::uint32_t turn) {
    if (begin_ != nullptr && begin_ + length_ == text && turn == turn_) {
      length_ += length;
    } else if (length > 0) {
      finish_run();
      begin_ = text;
      length_ = length;
      turn_ = turn;
    }
  }

  void finish_run() {
    if (length_ > 0) {
      if (!lent_) lent_turn_ = turn_;
      lent_ = true;
      textio::write_in_place(output_, begin_, length_);
    }
    begin_ = nullptr;
    length_ = 0;
  }

  textio::TextStream& output_;
  const char* begin_ = nullptr;
  std::size_t length_ = 0;
  std::uint32_t turn_ = 0;
  bool lent_ = false;            // the output may hold bytes of the input
  std::uint32_t lent_turn_ = 0;  // and the oldest are of this turn
  const char* withheld_ = nullptr;  // where the kept-back byte stands in the input
  char withheld_byte_ = 0;          // and its value, for when the run has gone
};

}  // namespace

bool is_heading_line(textio::PieceView piece, const char* title) {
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
      // Most lines are plain: no heading follows them and none needs a CR.
      // Those that wait in the buffer go as one row, and the last of them is
      // held; only the others come piece by piece.
      textio::PlainLines lines;
      if (textio::ends_line(held) && textio::take_plain_lines(input, heading_starts, lines)) {
        run.add(held, false);
        run.add(lines);
        held = lines.last;
        held_starts_inside = false;
      }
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
