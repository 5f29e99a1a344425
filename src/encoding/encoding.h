// The manual's two encodings side by side: Shift_JIS, ZOLK's own, and UTF-8
// under /U. Whatever walks a manual's text by characters (the title search,
// the cut-character rule, the test for blank lines, the judging of the text
// as UTF-8) takes its step from here, so that each rule is stated once, by
// the encoding's step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sjis/sjis.h"

namespace encoding {

enum class Encoding : std::uint8_t { shift_jis, utf8 };

/// How many continuation bytes (0x80-0xBF) a UTF-8 lead byte announces: 1
/// for 0xC2-0xDF, 2 for 0xE0-0xEF, 3 for 0xF0-0xF4; 0 for every other byte,
/// which is a character of its own.
constexpr std::size_t utf8_continuations(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF4) return 3;
  return 0;
}

constexpr bool is_utf8_continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

/// The step of the bytes [p, end), whose end stands for a NUL. In Shift_JIS
/// as `sjis::character_size`. In UTF-8 a lead byte followed by all the
/// continuation bytes it announces is one character; a lead byte followed
/// by fewer is a character of one byte, and the bytes after it are read as
/// characters of their own; any other byte is a character of one byte.
/// Gives the bytes of the character at `p`.
constexpr std::size_t character_size(Encoding encoding, const char* p, const char* end) {
  if (encoding == Encoding::shift_jis) return sjis::character_size(p, end);
  const std::size_t due = utf8_continuations(static_cast<std::uint8_t>(p[0]));
  if (due == 0 || static_cast<std::size_t>(end - p) <= due) return 1;
  for (std::size_t i = 1; i <= due; ++i) {
    if (!is_utf8_continuation(static_cast<std::uint8_t>(p[i]))) return 1;
  }
  return due + 1;
}

/// Where a piece's end cuts a character: `before`, its first bytes at the
/// end of the piece, and `after`, its other bytes at the start of the next.
struct Cut {
  std::size_t before = 0;
  std::size_t after = 0;
};

/// The character that the end of `piece` (`length` bytes, whose line goes
/// on in `next`, `next_length` bytes) cuts, as the walk of its line from its
/// first byte by the encoding's step finds it; `walk_start` is where that
/// walk enters the piece, past the bytes of a character cut before it. The
/// walk need not be made. In Shift_JIS a character starts right behind any
/// byte that is no lead byte, since that byte ends a character whether it
/// is one itself or a second byte; so only the lead bytes in front of the
/// last byte are counted, back to such a byte or to the walk's start, and
/// the characters among them come in pairs. In UTF-8 a lead byte always
/// starts a character, since no character's later bytes are lead bytes.
constexpr Cut cut_character(Encoding encoding, const char* piece, std::size_t length, std::size_t walk_start,
                            const char* next, std::size_t next_length) {
  const std::size_t last = length - 1;
  if (encoding == Encoding::shift_jis) {
    if (!sjis::is_lead_byte(static_cast<std::uint8_t>(piece[last])) || next_length == 0) return {};
    std::size_t start = last;  // the first of the lead bytes that run up to `last`
    while (start > walk_start && sjis::is_lead_byte(static_cast<std::uint8_t>(piece[start - 1]))) --start;
    if ((last - start) % 2 != 0) return {};
    return {1, 1};
  }
  // The last lead byte among the last three with only continuation bytes
  // behind it.
  for (std::size_t back = 0; back < 3 && back <= last; ++back) {
    const auto byte = static_cast<std::uint8_t>(piece[last - back]);
    if (is_utf8_continuation(byte)) continue;
    const std::size_t due = utf8_continuations(byte);
    if (due <= back || due - back > next_length) return {};
    for (std::size_t i = 0; i < due - back; ++i) {
      if (!is_utf8_continuation(static_cast<std::uint8_t>(next[i]))) return {};
    }
    return {back + 1, due - back};
  }
  return {};
}

/// True when the bytes [p, end) hold a character that is no blank. Blanks
/// are 0x20, tab, CR, LF, FF and the full-width blank: 0x81 0x40 in
/// Shift_JIS, U+3000 (0xE3 0x80 0x80) in UTF-8.
constexpr bool holds_text(Encoding encoding, const char* p, const char* end) {
  while (p < end) {
    const std::size_t size = character_size(encoding, p, end);
    const auto first = static_cast<std::uint8_t>(p[0]);
    bool blank;
    if (size == 1) {
      blank = first == 0x20 || first == '\t' || first == '\r' || first == '\n' || first == '\f';
    } else if (encoding == Encoding::shift_jis) {
      blank = first == 0x81 && static_cast<std::uint8_t>(p[1]) == 0x40;
    } else {
      blank = size == 3 && first == 0xE3 && static_cast<std::uint8_t>(p[1]) == 0x80 &&
              static_cast<std::uint8_t>(p[2]) == 0x80;
    }
    if (!blank) return true;
    p += size;
  }
  return false;
}

namespace detail {

// The judge's states: between characters; inside one, with how many bytes
// still due and the range the next must lie in (the first byte after a lead
// has narrower ranges, which keep out overlong forms, surrogates and code
// points past U+10FFFF); and the state of a text that is no UTF-8, which
// no byte leaves.
enum Utf8State : std::uint8_t {
  between,
  one_due,
  two_due,
  three_due,
  two_due_from_a0,  // after 0xE0
  two_due_to_9f,    // after 0xED
  three_due_from_90,  // after 0xF0
  three_due_to_8f,    // after 0xF4
  not_utf8,
  utf8_states
};

constexpr Utf8State utf8_next(Utf8State state, std::uint8_t byte) {
  const bool tail = byte >= 0x80 && byte <= 0xBF;
  switch (state) {
    case between:
      if (byte < 0x80) return between;
      if (byte >= 0xC2 && byte <= 0xDF) return one_due;
      if (byte == 0xE0) return two_due_from_a0;
      if (byte == 0xED) return two_due_to_9f;
      if (byte >= 0xE1 && byte <= 0xEF) return two_due;
      if (byte == 0xF0) return three_due_from_90;
      if (byte == 0xF4) return three_due_to_8f;
      if (byte >= 0xF1 && byte <= 0xF3) return three_due;
      return not_utf8;
    case one_due: return tail ? between : not_utf8;
    case two_due: return tail ? one_due : not_utf8;
    case three_due: return tail ? two_due : not_utf8;
    case two_due_from_a0: return byte >= 0xA0 && byte <= 0xBF ? one_due : not_utf8;
    case two_due_to_9f: return byte >= 0x80 && byte <= 0x9F ? one_due : not_utf8;
    case three_due_from_90: return byte >= 0x90 && byte <= 0xBF ? two_due : not_utf8;
    case three_due_to_8f: return byte >= 0x80 && byte <= 0x8F ? two_due : not_utf8;
    default: return not_utf8;
  }
}

struct Utf8Table {
  std::uint8_t next[utf8_states * 256];
};

constexpr Utf8Table make_utf8_table() {
  Utf8Table table{};
  for (int state = 0; state < utf8_states; ++state) {
    for (int byte = 0; byte < 256; ++byte) {
      table.next[state * 256 + byte] = utf8_next(static_cast<Utf8State>(state), static_cast<std::uint8_t>(byte));
    }
  }
  return table;
}

// The states a byte leads to, a row of 256 for each state: one load a byte.
inline constexpr Utf8Table utf8_table = make_utf8_table();

}  // namespace detail

/// Judges the first `utf8_judged_bytes` bytes of a text as UTF-8 as they
/// pass, in as many calls as they come in: valid (RFC 3629: no overlong
/// form, no surrogate, nothing past U+10FFFF) and holding a character of two
/// or more bytes, or not valid. A character cut by the judged bytes' end
/// counts as valid; one cut by the text's end does not.
inline constexpr std::size_t utf8_judged_bytes = 64 * 1024;

class Utf8Judge {
 public:
  /// True while more bytes are wanted: the pass asks before it hands them.
  bool wants_more() const { return judged_ < utf8_judged_bytes && state_ != detail::not_utf8; }

  void judge(const char* bytes, std::size_t length) {
    if (length > utf8_judged_bytes - judged_) length = utf8_judged_bytes - judged_;
    judged_ += length;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
    const std::uint8_t* const next = detail::utf8_table.next;
    unsigned state = state_;
    bool multibyte = multibyte_;
    std::size_t i = 0;
    // Eight bytes a step: ASCII at once, others through the table. Since no
    // byte leaves the state of a text that is no UTF-8, it is asked once a
    // step. Any byte of 0x80 or above in a valid text is part of a
    // character of two or more bytes.
    for (; length - i >= 8 && state != detail::not_utf8; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p + i, 8);
      if ((eight & 0x8080808080808080u) == 0) {
        if (state != detail::between) state = detail::not_utf8;
        continue;
      }
      multibyte = true;
      for (std::size_t k = 0; k < 8; ++k) state = next[state * 256 + p[i + k]];
    }
    for (; i < length; ++i) {
      multibyte = multibyte || p[i] >= 0x80;
      state = next[state * 256 + p[i]];
    }
    state_ = static_cast<std::uint8_t>(state);
    multibyte_ = multibyte;
  }

  /// Valid UTF-8 with a character of two or more bytes; asked at the end.
  bool looks_utf8() const { return !looks_not_utf8() && multibyte_; }

  /// Not valid UTF-8; asked at the end.
  bool looks_not_utf8() const {
    return state_ == detail::not_utf8 || (state_ != detail::between && judged_ < utf8_judged_bytes);
  }

 private:
  std::size_t judged_ = 0;
  std::uint8_t state_ = detail::between;
  bool multibyte_ = false;
};

}  // namespace encoding
