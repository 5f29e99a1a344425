#include "pagination/pagination.h"

#include "sjis/sjis.h"

namespace pagination {
namespace {

// The code of the character at `p`, and how many bytes it spans. A lead byte
// before the NUL is a truncated character: code 0, like the end itself.
struct Character {
  std::uint16_t code;
  int size;
};

Character character_at(const char* p) {
  const auto first = static_cast<std::uint8_t>(p[0]);
  if (first == 0) return {0, 0};
  if (sjis::character_size(p) == 2) {
    return {static_cast<std::uint16_t>(first << 8 | static_cast<std::uint8_t>(p[1])), 2};
  }
  return {static_cast<std::uint16_t>(sjis::is_lead_byte(first) ? 0 : first), 1};
}

}  // namespace

std::int16_t count_characters(const char* text) {
  std::int16_t count = 0;
  for (const char* p = text; *p != '\0';) {
    const Character c = character_at(p);
    if (c.code == 0) break;
    ++count;
    p += c.size;
  }
  return count;
}

int compare_characters(const char* a, const char* b, std::int16_t n) {
  for (std::int16_t i = 0; i < n; ++i) {
    const Character ca = character_at(a);
    const Character cb = character_at(b);
    if (ca.code != cb.code) return ca.code < cb.code ? -1 : 1;
    if (ca.code == 0) return 0;
    a += ca.size;
    b += cb.size;
  }
  return 0;
}

std::int16_t find_text_position(const char* text, const char* pattern) {
  const std::int16_t pattern_characters = count_characters(pattern);
  if (pattern_characters == 0) return 1;
  // One walk over the text's character boundaries. Where fewer characters
  // remain than the pattern has, the comparison meets the text's end (code 0)
  // against a character of the pattern and fails, so positions past the last
  // one that fits are never reported.
  const char first = pattern[0];
  std::int16_t position = 1;
  for (const char* p = text; *p != '\0'; ++position) {
    if (*p == first && compare_characters(p, pattern, pattern_characters) == 0) return position;
    p += sjis::character_size(p);
  }
  return 0;
}

}  // namespace pagination
