#include "pagination/pagination.h"

#include <cstring>

#include "sjis/sjis.h"
#include "textio/textio.h"

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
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

// A piece that ends with the first byte of a character cut in two by the
// piece rule keeps that byte back until the next piece is settled: when that
// piece, which holds the second byte, becomes the form-feed line, the first
// byte goes with it, so that no lone lead byte stands before the form feed,
// where every Shift_JIS reader would take the form feed for its second byte.
// Otherwise the byte is written in its place. Everything else goes to the
// output as the input's stream hands it out.
//
// A view is used at most after the one read that follows it, as the stream
// promises, and nothing is kept as a view any longer: the kept-back byte is
// settled only after a second read when the piece behind it goes on with its
// line, so it is kept by value.
class Copy {
 public:
  Copy(textio::TextStream& input, textio::TextStream& output) : input_(input), output_(output) {}

  /// A piece written as itself, but for its last `cut_bytes` bytes, which
  /// begin a character that the next piece ends, and wait.
  void piece(const textio::PieceView& piece, std::size_t cut_bytes) {
    release_withheld();
    textio::PieceView kept = piece;
    kept.length -= cut_bytes;
    kept.file_length -= cut_bytes;
    std::memcpy(withheld_, piece.text + kept.length, cut_bytes);
    withheld_count_ = cut_bytes;
    textio::copy_piece(output_, input_, kept);
  }

  /// Lines that follow the last piece, all written as themselves.
  void lines(const textio::PlainLines& lines) { textio::copy_lines(output_, input_, lines); }

  /// The form-feed line in place of a piece; bytes kept back before it lost
  /// the rest of their character to the replaced piece and are dropped.
  void form_feed_line() {
    withheld_count_ = 0;
    textio::write_text(output_, form_feed_line_text);
    ++replaced_;
  }

  /// How many pieces the form-feed line took the place of.
  std::size_t replaced() const { return replaced_; }

  /// Writes bytes still kept back: the input has ended.
  void finish() { release_withheld(); }

 private:
  static constexpr char form_feed_line_text[] = "\f\n";

  void release_withheld() {
    if (withheld_count_ == 0) return;
    textio::write_bytes(output_, withheld_, withheld_count_);
    withheld_count_ = 0;
  }

  textio::TextStream& input_;
  textio::TextStream& output_;
  char withheld_[3] = {};  // the first bytes of a cut character: one in Shift_JIS, up to three in UTF-8
  std::size_t withheld_count_ = 0;
  std::size_t replaced_ = 0;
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

std::size_t run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                               const options::Settings& settings) {
  if (settings.form_feed_first) textio::write_text(output, form_feed_text);

  Copy copy(input, output);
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
        copy.piece(held, 0);
        copy.lines(lines);
        held = lines.last;
        held_starts_inside = false;
      }
      if (!textio::read_piece(input, next)) break;
      const bool held_cut = ends_inside_character(held, held_starts_inside);
      if (is_heading_line(next, title)) {
        copy.form_feed_line();
      } else {
        copy.piece(held, held_cut ? 1 : 0);
      }
      held = next;
      held_starts_inside = held_cut;
    }
    copy.piece(held, 0);  // the last piece, written whole
  }
  copy.finish();

  if (settings.form_feed_last) textio::write_text(output, form_feed_text);
  return copy.replaced();
}

}  // namespace pagination
