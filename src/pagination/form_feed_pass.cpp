#include "pagination/pagination.h"

#include <cstring>

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
constexpr char form_feed_line[] = "\f\n";
constexpr std::size_t prefix_length = 4;

}  // namespace

bool is_heading_line(textio::PieceView piece, const char* title) {
  // The prefix test is four byte compares; the title search walks the whole
  // piece, so it runs only for the few pieces that pass the first.
  if (piece.length < prefix_length) return false;
  const bool has_prefix = std::memcmp(piece.text, "MEBU", prefix_length) == 0 ||
                          std::memcmp(piece.text, "ZOLK", prefix_length) == 0;
  if (!has_prefix) return false;

  // The search reads a NUL-terminated text, which ends at the piece's first
  // NUL as it should.
  char text[textio::piece_capacity];
  std::memcpy(text, piece.text, piece.length);
  text[piece.length] = '\0';
  return find_text_position(text, title) != 0;
}

void run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                        const options::Settings& settings) {
  if (settings.form_feed_first) textio::write_text(output, form_feed_text);

  // The held piece stays valid while the next is read (a property of the
  // stream), so neither is copied.
  textio::PieceView held;
  textio::PieceView next;
  if (textio::read_piece(input, held)) {
    while (textio::read_piece(input, next)) {
      if (is_heading_line(next, title)) {
        textio::write_text(output, form_feed_line);
      } else {
        textio::write_piece(output, held);
      }
      held = next;
    }
    textio::write_piece(output, held);
  }

  if (settings.form_feed_last) textio::write_text(output, form_feed_text);
}

}  // namespace pagination
