#include "pagination/pagination.h"

#include <cstring>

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

// Each search is built once for each encoding, so that the Shift_JIS one
// runs its own plain step.
template <Encoding encoding>
Character character_at(const char* p) {
  const auto first = static_cast<std::uint8_t>(p[0]);
  if (first == 0) return {0, 0};
  if constexpr (encoding == Encoding::shift_jis) {
    if (sjis::character_size(p) == 2) {
      return {static_cast<std::uint32_t>(first << 8 | static_cast<std::uint8_t>(p[1])), 2};
    }
    return {sjis::is_lead_byte(first) ? 0u : first, 1};
  } else {
    // A lead byte with all the continuation bytes it announces is one
    // character; the NUL is no continuation byte, so the text's end stops
    // the look ahead.
    const std::size_t due = encoding::utf8_continuations(first);
    std::uint32_t code = first;
    for (std::size_t i = 1; i <= due; ++i) {
      const auto byte = static_cast<std::uint8_t>(p[i]);
      if (!encoding::is_utf8_continuation(byte)) return {first, 1};
      code = code << 8 | byte;
    }
    return {code, due + 1};
  }
}

template <Encoding encoding>
std::int16_t count_in(const char* text) {
  std::int16_t count = 0;
  for (const char* p = text; *p != '\0';) {
    const Character c = character_at<encoding>(p);
    if (c.code == 0) break;
    ++count;
    p += c.size;
  }
  return count;
}

template <Encoding encoding>
int compare_in(const char* a, const char* b, std::int16_t n) {
  for (std::int16_t i = 0; i < n; ++i) {
    const Character ca = character_at<encoding>(a);
    const Character cb = character_at<encoding>(b);
    if (ca.code != cb.code) return ca.code < cb.code ? -1 : 1;
    if (ca.code == 0) return 0;
    a += ca.size;
    b += cb.size;
  }
  return 0;
}

template <Encoding encoding>
std::int16_t find_in(const char* text, const char* pattern) {
  const std::int16_t pattern_characters = count_in<encoding>(pattern);
  if (pattern_characters == 0) return 1;
  // One walk over the text's character boundaries. Where fewer characters
  // remain than the pattern has, the comparison meets the text's end (code 0)
  // against a character of the pattern and fails, so positions past the last
  // one that fits are never reported.
  const char first = pattern[0];
  std::int16_t position = 1;
  for (const char* p = text; *p != '\0'; ++position) {
    if (*p == first && compare_in<encoding>(p, pattern, pattern_characters) == 0) return position;
    p += character_at<encoding>(p).size;
  }
  return 0;
}

// Whether the characters of `pattern`, taken as the search takes them, end
// at its end: the last one looks at no byte behind it, which a text has and
// the pattern has not.
template <Encoding encoding>
bool whole_characters(const char* pattern) {
  for (const char* p = pattern; *p != '\0';) {
    const auto first = static_cast<std::uint8_t>(*p);
    if constexpr (encoding == Encoding::shift_jis) {
      // A lead byte before the NUL is no character, and counts for none.
      if (sjis::is_lead_byte(first) && p[1] == '\0') return false;
    } else {
      // A lead byte whose continuations the NUL cuts stands alone here, and
      // in a text may be one character with the bytes behind it.
      const std::size_t due = encoding::utf8_continuations(first);
      for (std::size_t i = 1; i <= due; ++i) {
        if (p[i] == '\0') return false;
        if (!encoding::is_utf8_continuation(static_cast<std::uint8_t>(p[i]))) break;
      }
    }
    p += character_at<encoding>(p).size;
  }
  return true;
}

// The byte search of a whole pattern: each place where its bytes stand is
// a find where a character starts there, which the walk over the text's
// characters, made only up to that place, tells.
template <Encoding encoding>
std::int16_t find_whole(const char* text, const TextPattern& pattern) {
  const char* p = text;
  std::int16_t position = 1;
  for (const char* at = std::strstr(text, pattern.bytes); at != nullptr; at = std::strstr(p, pattern.bytes)) {
    for (; p < at; ++position) p += character_at<encoding>(p).size;
    if (p == at) return position;
  }
  return 0;
}

}  // namespace

TextPattern prepare_pattern(const char* pattern, Encoding encoding) {
  TextPattern prepared{pattern, std::strlen(pattern), count_characters(pattern, encoding), false};
  prepared.whole = prepared.characters > 0 && (encoding == Encoding::utf8 ? whole_characters<Encoding::utf8>(pattern)
                                                                         : whole_characters<Encoding::shift_jis>(pattern));
  return prepared;
}

std::int16_t find_text_position(const char* text, const TextPattern& pattern, Encoding encoding) {
  if (!pattern.whole) return find_text_position(text, pattern.bytes, encoding);
  return encoding == Encoding::utf8 ? find_whole<Encoding::utf8>(text, pattern)
                                    : find_whole<Encoding::shift_jis>(text, pattern);
}

std::int16_t count_characters(const char* text, Encoding encoding) {
  return encoding == Encoding::utf8 ? count_in<Encoding::utf8>(text) : count_in<Encoding::shift_jis>(text);
}

int compare_characters(const char* a, const char* b, std::int16_t n, Encoding encoding) {
  return encoding == Encoding::utf8 ? compare_in<Encoding::utf8>(a, b, n) : compare_in<Encoding::shift_jis>(a, b, n);
}

// In line wherever the link sees its caller, as in the pass's loop: the
// copy's pass and the listing's are two callers.
// GCC says that a function not declared inline might not be inlinable: so
// it is where its caller cannot see it, and there it is an ordinary call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] std::int16_t find_text_position(const char* text, const char* pattern, Encoding encoding) {
  return encoding == Encoding::utf8 ? find_in<Encoding::utf8>(text, pattern)
                                    : find_in<Encoding::shift_jis>(text, pattern);
}
#pragma GCC diagnostic pop

}  // namespace pagination
