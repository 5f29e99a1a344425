#include "pagination/pagination.h"

#include <cstring>

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
constexpr char form_feed_line[] = "\f\n";
constexpr std::size_t prefix_length = 4;

// Pieces that are written as they stand in the file, and follow each other
// there, are written together: one copy for a run of lines instead of one a
// line. The run lies in the input's buffer, which keeps it in place for at
// least a block of reading; a piece from elsewhere, which the buffer's turn
// to its other half always brings, ends the run first.
class OutputRun {
 public:
  explicit OutputRun(textio::TextStream& output) : output_(output) {}

  void add(const textio::PieceView& piece) {
    if (!textio::written_as_in_file(piece)) {
      finish();
      textio::write_piece(output_, piece);
    } else if (begin_ != nullptr && begin_ + length_ == piece.text) {
      length_ += piece.file_length;
    } else {
      finish();
      begin_ = piece.text;
      length_ = piece.file_length;
    }
  }

  void add_text(const char* text) {
    finish();
    textio::write_text(output_, text);
  }

  void finish() {
    if (length_ > 0) textio::write_file_bytes(output_, begin_, length_);
    begin_ = nullptr;
    length_ = 0;
  }

 private:
  textio::TextStream& output_;
  const char* begin_ = nullptr;
  std::size_t length_ = 0;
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
  std::memcpy(text, piece.text, piece.length);
  if (piece.file_length != piece.length) text[piece.length - 1] = '\n';
  text[piece.length] = '\0';
  return find_text_position(text, title) != 0;
}

void run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                        const options::Settings& settings) {
  if (settings.form_feed_first) textio::write_text(output, form_feed_text);

  OutputRun run(output);
  textio::PieceView held;
  textio::PieceView next;
  if (textio::read_piece(input, held)) {
    while (textio::read_piece(input, next)) {
      if (is_heading_line(next, title)) {
        run.add_text(form_feed_line);
      } else {
        run.add(held);
      }
      held = next;
    }
    run.add(held);
  }
  run.finish();

  if (settings.form_feed_last) textio::write_text(output, form_feed_text);
}

}  // namespace pagination
