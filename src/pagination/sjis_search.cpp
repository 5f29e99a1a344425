#include "pagination/pagination.h"

#include "encoding/encoding.h"

namespace pagination {
namespace {

// The code of the character at `p`, and how many bytes it spans: its bytes
// in their order, so that a Shift_JIS code is lead byte times 256 plus
// second byte. A truncated Shift_JIS character, a lead byte before the NUL,
// has code 0, like the end itself.
struct Character {
  std::uint32_t code;
  std::size_t size;
};

Character character_at(const char* p, Encoding encoding) {
  if (*p == '\0') return {0, 0};
  bool truncated;
  const std::size_t size = encoding::character_size(encoding, p, truncated);
  if (truncated) return {0, 1};
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < size; ++i) code = code << 8 | static_cast<std::uint8_t>(p[i]);
  return {code, size};
}

}  // namespace

std::int16_t count_characters(const char* text, Encoding encoding) {
  std::int16_t count = 0;
  for (const char* p = text; *p != '\0';) {
    const Character c = character_at(p, encoding);
    if (c.code == 0) break;
    ++count;
    p += c.size;
  }
  return count;
}

int compare_characters(const char* a, const char* b, std::int16_t n, Encoding encoding) {
  for (std::int16_t i = 0; i < n; ++i) {
    const Character ca = character_at(a, encoding);
    const Character cb = character_at(b, encoding);
    if (ca.code != cb.code) return ca.code < cb.code ? -1 : 1;
    if (ca.code == 0) return 0;
    a += ca.size;
    b += cb.size;
  }
  return 0;
}

std::int16_t find_text_position(const char* text, const char* pattern, Encoding encoding) {
  const std::int16_t pattern_characters = count_characters(pattern, encoding);
  if (pattern_characters == 0) return 1;
  // One walk over the text's character boundaries. Where fewer characters
  // remain than the pattern has, the comparison meets the text's end (code 0)
  // against a character of the pattern and fails, so positions past the last
  // one that fits are never reported.
  const char first = pattern[0];
  std::int16_t position = 1;
  for (const char* p = text; *p != '\0'; ++position) {
    if (*p == first && compare_characters(p, pattern, pattern_characters, encoding) == 0) return position;
    bool truncated;
    p += encoding::character_size(encoding, p, truncated);
  }
  return 0;
}

}  // namespace pagination
