#include "pagination/pagination.h"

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
  if (is_lead_byte(first)) {
    const auto second = static_cast<std::uint8_t>(p[1]);
    if (second == 0) return {0, 1};
    return {static_cast<std::uint16_t>(first << 8 | second), 2};
  }
  return {first, 1};
}

}  // namespace

bool is_lead_byte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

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
  const int pattern_characters = count_characters(pattern);
  const int limit = count_characters(text) - pattern_characters + 1;
  const char* p = text;
  for (int position = 1; position <= limit; ++position) {
    if (compare_characters(p, pattern, static_cast<std::int16_t>(pattern_characters)) == 0) {
      return static_cast<std::int16_t>(position);
    }
    p += is_lead_byte(static_cast<std::uint8_t>(*p)) ? 2 : 1;
  }
  return 0;
}

}  // namespace pagination
