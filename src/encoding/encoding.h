// The manual's two encodings side by side: Shift_JIS, ZOLK's own, and UTF-8
// under /U. Whatever walks a manual's text by characters (the title search,
// the cut-character rule, the test for blank lines) takes its step from
// here, so that each rule is stated once, by the encoding's step. Here too
// the judge of what the stored bytes say of their encoding, Japanese
// encodings that ZOLK does not read among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sjis/sjis.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

/// What the bytes of a manual say of its encoding, beside the one it is read
/// in: nothing (`as_read`), or the encoding they look like.
enum class EncodingVerdict : std::uint8_t { as_read, utf8, shift_jis, utf16_le, utf16_be, iso_2022_jp, euc_jp };

/// The judged stretches: the first 64 KiB as stored (the UTF-16 and
/// ISO-2022-JP tests), and the 64 KiB from the first byte above 0x7F (the
/// UTF-8 and EUC-JP tests).
inline constexpr std::size_t judged_bytes = 64 * 1024;

namespace detail {

// The window's states, each a pair: how the bytes so far read as UTF-8 and
// how they read as EUC-JP. UTF-8: between characters; inside one, with how
// many bytes still due and the range the next must lie in (the first byte
// after a lead has narrower ranges, which keep out overlong forms,
// surrogates and code points past U+10FFFF); no UTF-8, which no byte leaves.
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

// EUC-JP: between characters; after a lead of 0xA1-0xFE (0xA4 and 0xA5
// apart, the rows of kana); after 0x8E; after 0x8F, two bytes due or one;
// no EUC-JP. Each but the last twice, before and after a kana was seen.
enum EucState : std::uint8_t {
  euc_between,
  euc_lead,
  euc_kana_lead,
  euc_after_8e,
  euc_after_8f,
  euc_after_8f_one,
  euc_kana_seen,  // added to any of the above
  not_euc = 2 * euc_kana_seen,
  euc_states
};

constexpr EucState euc_next(EucState state, std::uint8_t byte) {
  if (state == not_euc) return not_euc;
  const unsigned kana = state >= euc_kana_seen ? euc_kana_seen : 0;
  const bool second = byte >= 0xA1 && byte <= 0xFE;
  switch (state - kana) {
    case euc_between:
      if (byte < 0x80) return static_cast<EucState>(kana + euc_between);
      if (byte == 0xA4 || byte == 0xA5) return static_cast<EucState>(kana + euc_kana_lead);
      if (second) return static_cast<EucState>(kana + euc_lead);
      if (byte == 0x8E) return static_cast<EucState>(kana + euc_after_8e);
      if (byte == 0x8F) return static_cast<EucState>(kana + euc_after_8f);
      return not_euc;
    case euc_lead: return second ? static_cast<EucState>(kana + euc_between) : not_euc;
    case euc_kana_lead:
      if (byte >= 0xA1 && byte <= 0xF6) return static_cast<EucState>(euc_kana_seen + euc_between);
      return second ? static_cast<EucState>(kana + euc_between) : not_euc;
    case euc_after_8e: return byte >= 0xA1 && byte <= 0xDF ? static_cast<EucState>(kana + euc_between) : not_euc;
    case euc_after_8f: return second ? static_cast<EucState>(kana + euc_after_8f_one) : not_euc;
    case euc_after_8f_one: return second ? static_cast<EucState>(kana + euc_between) : not_euc;
    default: return not_euc;
  }
}

// A pair as one number, UTF-8's first.
constexpr unsigned window_state(unsigned utf8, unsigned euc) { return utf8 * euc_states + euc; }
inline constexpr unsigned window_states = unsigned{utf8_states} * unsigned{euc_states};
inline constexpr unsigned window_start = window_state(between, euc_between);
inline constexpr unsigned window_dead = window_state(not_utf8, not_euc);

struct WindowTable {
  std::uint8_t next[window_states * 256];
};

constexpr WindowTable make_window_table() {
  WindowTable table{};
  for (unsigned utf8 = 0; utf8 < utf8_states; ++utf8) {
    for (unsigned euc = 0; euc < euc_states; ++euc) {
      for (unsigned byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        table.next[window_state(utf8, euc) * 256 + byte] = static_cast<std::uint8_t>(window_state(
            utf8_next(static_cast<Utf8State>(utf8), b), euc_next(static_cast<EucState>(euc), b)));
      }
    }
  }
  return table;
}

// The states a byte leads to, a row of 256 for each state: one load a byte
// judges it both ways.
inline constexpr WindowTable window_table = make_window_table();
static_assert(window_states <= 256, "a state is one byte");

// Where the first byte above 0x7F stands among the `length` at `p`; `length`
// when there is none. An ASCII manual is looked at whole here where its
// stream has not done so as it read (see `textio::known_ascii_bytes`), the
// judge's one cost on every byte: 32 bytes an instruction where the
// processor has AVX2 (its values stay in registers: Windows aligns the
// stack to 16 bytes only), else 16 a step.
inline std::size_t first_high_narrow(const std::uint8_t* p, std::size_t length) {
  std::size_t i = 0;
  const auto word_high = [p](std::size_t at, std::size_t size) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + at, size);
    return (word & 0x8080808080808080u) != 0;
  };
#if defined(__SSE2__)
  const auto block_high = [p](std::size_t at) {
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
  };
  for (; length - i >= 16; i += 16) {
    if (const int high = block_high(i); high != 0) {
      return i + static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(high)));
    }
  }
  // The bytes left in one load, or two, that may overlap those looked at:
  // a piece is short, and a byte by byte walk of it costs more than its
  // copy. Only where they hold such a byte is it found byte by byte.
  if (length >= 16) {
    if (i == length || block_high(length - 16) == 0) return length;
  } else
#else
  for (; length - i >= 8; i += 8) {
    if (word_high(i, 8)) break;
  }
#endif
  if (length - i >= 8) {
    if (!word_high(i, 8) && !word_high(length - 8, 8)) return length;
  } else if (length - i >= 4) {
    if (!word_high(i, 4) && !word_high(length - 4, 4)) return length;
  }
  while (i < length && p[i] < 0x80) ++i;
  return i;
}

#if defined(__SSE2__) && defined(__x86_64__)
#define ZOLK_JUDGE_WIDE 1
[[gnu::target("avx2")]] inline std::size_t first_high_wide(const std::uint8_t* p, std::size_t length) {
  const auto* v = reinterpret_cast<const __m256i*>(p);
  const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
  std::size_t i = 0;
  for (std::size_t blocks = length / 512; blocks != 0; --blocks, i += 512, v += 16) {
    __m256i any = _mm256_loadu_si256(v);
    for (int k = 1; k < 16; ++k) {
      any = _mm256_or_si256(any, _mm256_loadu_si256(v + k));
      // One OR a load, each taking its bytes from memory: the compiler
      // would otherwise load them apart to OR them as a tree.
      asm("" : "+x"(any));
    }
    if (!_mm256_testz_si256(any, high)) break;
  }
  for (; length - i >= 128; i += 128, v += 4) {
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                                        _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    if (!_mm256_testz_si256(any, high)) break;
  }
  // Fewer than 128 left, and at least 32 (the caller's least): four loads
  // that may overlap, the last at the end.
  if (length - i < 128) {
    const std::size_t last = length - 32;
    const auto at = [p](std::size_t k) { return reinterpret_cast<const __m256i*>(p + k); };
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_loadu_si256(at(i)), _mm256_loadu_si256(at(i + 32 < last ? i + 32 : last))),
        _mm256_or_si256(_mm256_loadu_si256(at(i + 64 < last ? i + 64 : last)), _mm256_loadu_si256(at(last))));
    if (_mm256_testz_si256(any, high)) return length;
  }
  return i + first_high_narrow(p + i, length - i);
}
#endif

// `wide` where the processor has the 32-byte loads, as its owner was told:
// asking the compiler's probe here would run it before `main`.
inline std::size_t first_high(const std::uint8_t* p, std::size_t length, [[maybe_unused]] bool wide) {
#if defined(ZOLK_JUDGE_WIDE)
  if (wide && length >= 32) return first_high_wide(p, length);
#endif
  return first_high_narrow(p, length);
}

}  // namespace detail

/// Judges the bytes of a manual as stored, in as many calls as they come in,
/// in their order (CRs, a byte-order mark and NULs included, nothing after
/// the 0x1A mark), for what they say of its encoding:
/// - UTF-16: the first two bytes FF FE (little-endian) or FE FF
///   (big-endian); or, in the first 64 KiB, two LFs that are code units of
///   one order: an LF at an even offset with a NUL right after it
///   (little-endian), an LF at an odd offset with a NUL right before it
///   (big-endian), the order whose second such LF comes first, and no two
///   NULs at an even offset there: the code unit of U+0000, which no text
///   holds and binary files do, whose strings may end in LF and NUL (a
///   compiled message catalogue). (Without the offsets, the NUL of a CR
///   before each LF would make every manual in UTF-16 both.)
/// - ISO-2022-JP: ESC $ B or ESC $ @ in the first 64 KiB, and no byte above
///   0x7F there.
/// - UTF-8: the 64 KiB from the first byte above 0x7F (fewer where the
///   manual ends first) valid (RFC 3629: no overlong form, no surrogate,
///   nothing past U+10FFFF), a character cut by their end counting as valid.
/// - EUC-JP: in those same bytes every byte above 0x7F pairs as EUC-JP (two
///   of 0xA1-0xFE; 0x8E and one of 0xA1-0xDF; 0x8F and two of 0xA1-0xFE;
///   one cut by their end counting as whole), one of the pairs is a kana
///   (0xA4 or 0xA5, and one of 0xA1-0xF6), and they are no valid UTF-8.
/// A manual of ASCII alone has no such bytes: no UTF-8 or EUC-JP.
class EncodingJudge {
 public:
  /// `wide_loads`: the processor has AVX2, as the stream that reads the
  /// bytes found (`textio::searches_wide`).
  explicit EncodingJudge(bool wide_loads) : wide_(wide_loads) {}

  /// True while more bytes are wanted: the pass asks before it hands them.
  bool wants_more() const { return wanted_; }

  /// True while all that is left to do is to look for the first byte above
  /// 0x7F: the first 64 KiB are judged and held none.
  bool hunting() const { return hunting_; }

  /// Bytes judged so far, as stored.
  std::uint64_t judged() const { return static_cast<std::uint64_t>(stored_); }

  /// The next `length` bytes, known (while `hunting`) to hold no byte above
  /// 0x7F: what judging them would do.
  void judge_ascii(std::size_t length) { stored_ += length; }

  void judge(const char* bytes, std::size_t length) {
    // Past the first 64 KiB of a manual that has held only ASCII so far, the
    // hunt for a byte above 0x7F is all there is to do.
    if (hunting_) {
      if (detail::first_high(reinterpret_cast<const std::uint8_t*>(bytes), length, wide_) == length) {
        stored_ += length;
        return;
      }
      hunting_ = false;
    }
    judge_all(bytes, length);
  }

  /// The 64 KiB from the first byte above 0x7F are valid UTF-8.
  bool looks_utf8() const { return window_start_ != no_window && utf8_state() != detail::not_utf8; }

  /// Those bytes are no valid UTF-8.
  bool looks_not_utf8() const { return window_start_ != no_window && utf8_state() == detail::not_utf8; }

  /// What the bytes say of the manual read as `read_as`, in this order:
  /// UTF-16, ISO-2022-JP, UTF-8 (`as_read` under /U), EUC-JP, and no valid
  /// UTF-8 under /U (`shift_jis`); `as_read` where none holds.
  EncodingVerdict verdict(Encoding read_as) const {
    if (utf16_ != EncodingVerdict::as_read && (utf16_marked_ || !null_unit_)) return utf16_;
    if (escape_seen_ && (window_start_ == no_window || window_start_ >= judged_bytes)) {
      return EncodingVerdict::iso_2022_jp;
    }
    if (looks_utf8()) return read_as == Encoding::utf8 ? EncodingVerdict::as_read : EncodingVerdict::utf8;
    const unsigned euc = state_ % detail::euc_states;
    if (window_start_ != no_window && euc != detail::not_euc && euc >= detail::euc_kana_seen) {
      return EncodingVerdict::euc_jp;
    }
    if (looks_not_utf8() && read_as == Encoding::utf8) return EncodingVerdict::shift_jis;
    return EncodingVerdict::as_read;
  }

 private:
  static constexpr std::size_t no_window = ~std::size_t{0};

  [[gnu::noinline]] void judge_all(const char* bytes, std::size_t length) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
    if (stored_ < judged_bytes) judge_head(p, length < judged_bytes - stored_ ? length : judged_bytes - stored_);
    std::size_t from = 0;
    if (window_start_ == no_window) {
      from = detail::first_high(p, length, wide_);
      if (from == length) {
        stored_ += length;
        hunting_ = stored_ >= judged_bytes;  // and still wanted: the window is yet to start
        return;
      }
      window_start_ = stored_ + from;
    }
    stored_ += length;
    if (window_ < judged_bytes) judge_window(p + from, length - from);
    wanted_ = stored_ < judged_bytes || window_ < judged_bytes;
  }

  unsigned utf8_state() const { return state_ / detail::euc_states; }

  // The first 64 KiB: the UTF-16 mark and LFs, the escapes of ISO-2022-JP.
  // Sixteen bytes a step where none is a NUL or an ESC and nothing waits
  // from the bytes before (a NUL in front, an escape begun); byte by byte
  // otherwise.
  void judge_head(const std::uint8_t* p, std::size_t length) {
    std::size_t i = 0;
    // The mark's two bytes go byte by byte.
    for (; i < length && stored_ + i < 2; ++i) head_byte(p[i], stored_ + i);
#if defined(__SSE2__)
    const __m128i nul = _mm_setzero_si128();
    const __m128i escape = _mm_set1_epi8(0x1B);
    const auto plain = [&](std::size_t at) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16));
      const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, nul), _mm_cmpeq_epi8(a, escape)),
                                       _mm_or_si128(_mm_cmpeq_epi8(b, nul), _mm_cmpeq_epi8(b, escape)));
      return _mm_movemask_epi8(odd) == 0;
    };
    while (length - i >= 32) {
      if (previous_ != 0 && escape_step_ == 0 && plain(i)) {
        for (i += 32; length - i >= 32 && plain(i);) i += 32;
        previous_ = p[i - 1];
        continue;
      }
      for (const std::size_t end = i + 32; i < end; ++i) head_byte(p[i], stored_ + i);
    }
#endif
    for (; i < length; ++i) head_byte(p[i], stored_ + i);
  }

  void head_byte(std::uint8_t byte, std::size_t offset) {
    if (offset == 1 && utf16_ == EncodingVerdict::as_read) {
      if (previous_ == 0xFF && byte == 0xFE) utf16_ = EncodingVerdict::utf16_le;
      if (previous_ == 0xFE && byte == 0xFF) utf16_ = EncodingVerdict::utf16_be;
      utf16_marked_ = utf16_ != EncodingVerdict::as_read;
    }
    if (byte == 0 && previous_ == 0 && offset % 2 == 1) null_unit_ = true;
    if (byte == 0 && previous_ == '\n' && offset % 2 == 1) count_line_feed(little_endian_, EncodingVerdict::utf16_le);
    if (byte == '\n' && previous_ == 0 && offset % 2 == 1) count_line_feed(big_endian_, EncodingVerdict::utf16_be);
    if (escape_step_ == 2 && (byte == 'B' || byte == '@')) escape_seen_ = true;
    escape_step_ = byte == 0x1B ? 1 : escape_step_ == 1 && byte == '$' ? 2 : 0;
    previous_ = byte;
  }

  void count_line_feed(std::uint8_t& count, EncodingVerdict order) {
    if (++count == 2 && utf16_ == EncodingVerdict::as_read) utf16_ = order;
  }

  // The window, from its first byte on: eight bytes a step, ASCII at once
  // where it leaves the state as it is, others through the table, until
  // both readings have failed or the window is full.
  void judge_window(const std::uint8_t* p, std::size_t length) {
    if (length > judged_bytes - window_) length = judged_bytes - window_;
    window_ += length;
    const std::uint8_t* const next = detail::window_table.next;
    unsigned state = state_;
    std::size_t i = 0;
    for (; length - i >= 8 && state != detail::window_dead; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p + i, 8);
      if ((eight & 0x8080808080808080u) == 0 && next[state * 256] == state) continue;
      for (std::size_t k = 0; k < 8; ++k) state = next[state * 256 + p[i + k]];
    }
    for (; i < length; ++i) state = next[state * 256 + p[i]];
    state_ = static_cast<std::uint8_t>(state);
    if (state == detail::window_dead) window_ = judged_bytes;
  }

  bool wide_;
  std::size_t stored_ = 0;                 // bytes judged so far
  std::size_t window_start_ = no_window;   // offset of the first byte above 0x7F
  std::size_t window_ = 0;                 // bytes of the window judged
  std::uint8_t state_ = detail::window_start;
  std::uint8_t previous_ = 0;              // the byte before the next, in the first 64 KiB
  std::uint8_t escape_step_ = 0;           // of ESC $, how much the last bytes held
  bool escape_seen_ = false;
  std::uint8_t little_endian_ = 0, big_endian_ = 0;  // LFs of each order, up to two
  EncodingVerdict utf16_ = EncodingVerdict::as_read;
  bool utf16_marked_ = false;  // by FF FE or FE FF
  bool null_unit_ = false;     // two NULs at an even offset in the first 64 KiB
  bool wanted_ = true;
  bool hunting_ = false;
};

}  // namespace encoding
