// Shift_JIS (code page 932) at the ground of every folder: the byte classes,
// ASCII folding, and the steps from one character to the next. Each step
// follows its own rule about what may stand after a lead byte; walkers that
// follow the same rule call the same step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sjis {

/// True for a lead byte, the first of a double-byte character: 0x81-0x9F and
/// 0xE0-0xFC. Every other byte is a character of its own.
constexpr bool is_lead_byte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// True for a byte that a valid character may have after its lead byte:
/// 0x40-0x7E and 0x80-0xFC.
constexpr bool is_trail_byte(std::uint8_t byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

/// ASCII "A"-"Z" as "a"-"z"; every other byte unchanged. A second byte
/// passed in alone is folded like a letter, so callers that fold text step
/// over whole characters and fold only single-byte ones.
constexpr char folded_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// The step of a NUL-terminated text, by which the search walks a line: a
/// lead byte takes whatever byte follows it as
/// its second byte, unless that is the NUL; a lead byte before the NUL is a
/// truncated character of one byte. Gives the bytes of the character at `p`.
constexpr std::size_t character_size(const char* p) {
  return is_lead_byte(static_cast<std::uint8_t>(p[0])) && p[1] != '\0' ? 2 : 1;
}

/// The same step in the bytes [p, end), whose end stands for the NUL.
constexpr std::size_t character_size(const char* p, const char* end) {
  return is_lead_byte(static_cast<std::uint8_t>(p[0])) && p + 1 < end ? 2 : 1;
}

/// The step by which the path rules walk a NUL-terminated path: a lead byte
/// takes the next byte only when that can be a second byte, so that a "/",
/// a blank or a dot after it, or the NUL, stays what it is; a "\" (0x5C)
/// can, as in 表 (0x95 0x5C).
constexpr std::size_t path_character_size(const char* p) {
  return is_lead_byte(static_cast<std::uint8_t>(p[0])) && is_trail_byte(static_cast<std::uint8_t>(p[1])) ? 2 : 1;
}

/// The step by which a terminal is shown code page 932, given a character's
/// first byte and the byte after it: a lead byte before a byte that cannot
/// follow it stands alone, so that the byte after it, an LF say, is read
/// again as a character of its own.
constexpr std::size_t shown_character_size(char first, char next) {
  return is_lead_byte(static_cast<std::uint8_t>(first)) && is_trail_byte(static_cast<std::uint8_t>(next)) ? 2 : 1;
}

}  // namespace sjis
