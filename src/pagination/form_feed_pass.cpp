#include "pagination/pagination.h"

#include <cstring>
#include <utility>

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
constexpr char form_feed_line[] = "\f\n";
constexpr std::size_t prefix_length = 4;

void write_piece(textio::TextStream& output, const textio::LinePiece& piece) {
  textio::write_bytes(output, piece.text.data(), piece.length);
}

}  // namespace

bool is_heading_line(const textio::LinePiece& piece, const char* title) {
  // The prefix test is four byte compares; the title search walks the whole
  // piece, so it runs only for the few pieces that pass the first.
  if (piece.length < prefix_length) return false;
  const char* text = piece.text.data();
  const bool has_prefix = std::memcmp(text, "MEBU", prefix_length) == 0 ||
                          std::memcmp(text, "ZOLK", prefix_length) == 0;
  return has_prefix && find_text_position(text, title) != 0;
}

void run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                        const options::Settings& settings) {
  if (settings.form_feed_first) textio::write_text(output, form_feed_text);

  textio::LinePiece first;
  textio::LinePiece second;
  textio::LinePiece* held = &first;
  textio::LinePiece* next = &second;
  if (textio::read_line(input, *held)) {
    while (textio::read_line(input, *next)) {
      if (is_heading_line(*next, title)) {
        textio::write_text(output, form_feed_line);
      } else {
        write_piece(output, *held);
      }
      std::swap(held, next);
    }
    write_piece(output, *held);
  }

  if (settings.form_feed_last) textio::write_text(output, form_feed_text);
}

}  // namespace pagination
