// The scanning code under the form-feed pass's loop: the calls declared
// inline in "textio/textio.h", defined here so that the pass runs without a
// call per line, and the wide searches for line feeds they stand on. What
// they do once a block stays out of line, in text_stream.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "textio/textio.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textio {
namespace detail {

inline constexpr std::size_t piece_window = piece_capacity;
// The unread tail that moves at a turn is shorter than the window, and must
// fit the room in front of a half; the slack covers one step of the search.
static_assert(tail_room >= piece_window, "a tail fits in front of a half");
static_assert(search_slack >= search_step - 1, "the search's last load stays inside the buffer");
static_assert(min_half_size >= piece_window, "a turn brings at least a window");

/// Tops up a reading stream until `piece_window` bytes wait or the data has
/// ended. False when a read failed, now or before.
bool fill_window(TextStream& stream);

// One bit for each LF among the `search_step` bytes at `p`, bit i for p[i];
// `aligned` when `p` is a multiple of the step. The loads may run past the
// bytes a caller looks at, up to a step less a byte, which the buffer's
// slack allows.
template <bool aligned>
inline std::uint64_t line_feed_bits(const char* p) {
#if defined(__SSE2__)
  static_assert(search_step == 4 * sizeof(__m128i), "one step is four 16-byte loads");
  const __m128i line_feeds = _mm_set1_epi8('\n');
  const auto* at = reinterpret_cast<const __m128i*>(p);
  const auto bits = [&](int i) {
    const __m128i bytes = aligned ? _mm_load_si128(at + i) : _mm_loadu_si128(at + i);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
  };
  const unsigned low = bits(0) | bits(1) << 16;
  const unsigned high = bits(2) | bits(3) << 16;
  return low | static_cast<std::uint64_t>(high) << 32;
#else
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < search_step; ++i) bits |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  return bits;
#endif
}

// The index of the lowest bit set in `bits`, which is not 0.
inline std::size_t first_bit(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

// The first LF among the `length` bytes at `p`, or nullptr. A step at a time,
// so that most lines take one step and the loop's exit is easy to predict.
inline const char* find_line_feed(const char* p, std::size_t length) {
  for (std::size_t i = 0; i < length; i += search_step) {
    const std::uint64_t bits = line_feed_bits<false>(p + i);
    if (bits != 0) {
      const std::size_t found = i + first_bit(bits);
      return found < length ? p + found : nullptr;
    }
  }
  return nullptr;
}

// Where a row of plain lines from `line`, a line start, ends within
// [line, limit): behind the LF of the last line taken, whose start goes to
// `last`, or at `line` when not one is plain. A plain line ends in CR LF,
// holds at most `piece_limit` bytes before its LF and does not begin with a
// byte marked in `stops`. The search goes over aligned steps of LF bits and
// looks at the two neighbours of each LF only: a few instructions a step
// and a few a line. Only the first LF of a step can be further than a step
// from the line's start, so only it is measured. A long line is searched to
// its LF once, when the row stops in front of it; the pieces it is read in
// after that start further on. `Bits::of(step)` gives a step's LF bits;
// `stops` is a `LineStops` table. Only built-in operations are used, so that
// the copy built for wider loads shares no inline function with the rest.
template <typename Bits>
inline const char* plain_lines_end(const char* line, const char* limit, const bool* stops, const char*& last) {
  // A bare LF first: the byte before it is not this line's.
  if (line == limit || stops[static_cast<std::uint8_t>(*line)] || *line == '\n') return line;
  const auto address = reinterpret_cast<std::uintptr_t>(line);
  const char* step = line - address % search_step;
  std::uint64_t bits = Bits::of(step) & (~std::uint64_t{0} << (address % search_step));
  for (;;) {
    if (bits == 0) {
      do {
        step += search_step;
        if (step >= limit) return line;
        bits = Bits::of(step);
      } while (bits == 0);
      if (step + __builtin_ctzll(bits) - line > static_cast<std::ptrdiff_t>(piece_limit)) return line;
    }
    const char* lf = step + static_cast<unsigned>(__builtin_ctzll(bits));
    bits &= bits - 1;
    if (lf >= limit || lf[-1] != '\r') return line;
    last = line;
    line = lf + 1;
    // At `limit` this byte is no data yet, and stopping there changes nothing.
    if (stops[static_cast<std::uint8_t>(*line)]) return line;
  }
}

// The LF bits of a step with the loads every processor of the build has.
struct NarrowBits {
  static std::uint64_t of(const char* step) { return line_feed_bits<true>(step); }
};

#if defined(ZOLK_WIDE_SEARCH)
/// `plain_lines_end` with 32-byte loads, built apart for processors that
/// have them (`TextStream::wide_search`).
const char* wide_plain_lines_end(const char* line, const char* limit, const bool* stops, const char*& last);
#endif

}  // namespace detail

inline bool read_piece(TextStream& s, PieceView& piece) {
  if (s.end - s.pos < detail::piece_window && !detail::fill_window(s)) return false;
  const std::size_t waiting = s.end - s.pos;
  if (waiting == 0) return false;

  const char* start = s.buffer.data() + s.pos;
  const std::size_t window = waiting < detail::piece_window ? waiting : detail::piece_window;
  const char* lf = detail::find_line_feed(start, window);

  std::size_t taken;   // file bytes the piece uses up
  std::size_t length;  // bytes of the piece after translation
  if (lf != nullptr) {
    const std::size_t at = static_cast<std::size_t>(lf - start);
    if (at > 0 && start[at - 1] == '\r') {
      taken = at + 1;  // the CR of a line end is dropped
      length = at;
    } else if (at < piece_limit) {
      taken = at + 1;
      length = at + 1;
    } else {
      // 255 bytes before a bare LF: the LF starts the next piece.
      taken = piece_limit;
      length = piece_limit;
    }
  } else {
    // No LF in view: a full piece, or the rest of the data.
    taken = window < piece_limit ? window : piece_limit;
    length = taken;
  }
  piece.text = start;
  piece.length = length;
  piece.file_length = taken;
  piece.turn = s.turn;
  s.pos += taken;
  return true;
}

inline bool take_plain_lines(TextStream& s, const LineStops& stops, PlainLines& lines) {
  if (s.failed) return false;
  const char* start = s.buffer.data() + s.pos;
  const char* last = start;
  const char* limit = s.buffer.data() + s.end;
#if defined(ZOLK_WIDE_SEARCH)
  const char* end = s.wide_search ? detail::wide_plain_lines_end(start, limit, stops.data(), last)
                                  : detail::plain_lines_end<detail::NarrowBits>(start, limit, stops.data(), last);
#else
  const char* end = detail::plain_lines_end<detail::NarrowBits>(start, limit, stops.data(), last);
#endif
  if (end == start) return false;
  lines.text = start;
  lines.length = static_cast<std::size_t>(last - start);
  lines.last.text = last;
  lines.last.file_length = static_cast<std::size_t>(end - last);
  lines.last.length = lines.last.file_length - 1;
  lines.last.turn = s.turn;
  s.pos += static_cast<std::size_t>(end - start);
  return true;
}

inline bool write_piece(TextStream& s, PieceView piece) {
  if (!written_as_in_file(piece)) return write_bytes(s, piece.text, piece.length);
  // The usual case: the piece fits what the buffer has left.
  if (!s.is_device && s.end + piece.file_length <= s.chunk) {
    std::memcpy(s.buffer.data() + s.end, piece.text, piece.file_length);
    s.end += piece.file_length;
    return true;
  }
  return write_file_bytes(s, piece.text, piece.file_length);
}

}  // namespace textio
