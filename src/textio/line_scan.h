// The scanning code under the form-feed pass's loop: the calls declared
// inline in "textio/textio.h", defined here so that the pass runs without a
// call per line, and the searches for line feeds they stand on. What they do
// once a block stays out of line, in text_stream.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "textio/stream.h"
#include "textio/textio.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textio {
namespace detail {

inline constexpr std::size_t piece_window = piece_capacity;
static_assert(piece_room == piece_capacity, "the buffer's room for a piece is a piece's");
// The unread tail that moves at a turn is shorter than the window, and must
// fit the room in front of a half; the slack covers one step of the search.
static_assert(tail_room >= piece_window, "a tail fits in front of a half");
static_assert(search_slack >= search_step - 1, "the search's last load stays inside the buffer");
static_assert(min_half_size >= piece_window, "a turn brings at least a window");

/// Tops up a reading stream until `piece_window` bytes wait or the data has
/// ended. False when a read failed, now or before.
bool fill_window(TextStream& stream);

// The byte vectors the searches work on, as few operations as they need:
// 16 bytes with SSE2, else one byte at a time. Equal bytes compare to a
// lane of ones; `marks` gives one bit a lane, bit i for lane i.
struct NarrowLanes {
#if defined(__SSE2__)
  using Vector = __m128i;
  static Vector all(char c) { return _mm_set1_epi8(c); }
  static Vector at(const char* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vector unaligned(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector without(Vector a, Vector b) { return _mm_andnot_si128(b, a); }
  static unsigned marks(Vector v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
#else
  using Vector = unsigned char;
  static Vector all(char c) { return static_cast<Vector>(c); }
  static Vector at(const char* p) { return static_cast<Vector>(*p); }
  static Vector unaligned(const char* p) { return static_cast<Vector>(*p); }
  static Vector equal(Vector a, Vector b) { return a == b ? 0xFF : 0; }
  static Vector either(Vector a, Vector b) { return a | b; }
  static Vector without(Vector a, Vector b) { return a & static_cast<Vector>(~b); }
  static unsigned marks(Vector v) { return v >> 7; }
#endif
};

// One bit for each LF among the `search_step` bytes at `p`, bit i for p[i];
// `aligned` when `p` is a multiple of the step. The loads may run past the
// bytes a caller looks at, up to a step less a byte, which the buffer's
// slack allows.
template <typename Lanes, bool aligned>
inline std::uint64_t line_feed_bits(const char* p) {
  using Vector = typename Lanes::Vector;
  static_assert(search_step % sizeof(Vector) == 0, "a step is whole vectors");
  const Vector line_feeds = Lanes::all('\n');
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < search_step; i += sizeof(Vector)) {
    const Vector bytes = aligned ? Lanes::at(p + i) : Lanes::unaligned(p + i);
    bits |= static_cast<std::uint64_t>(Lanes::marks(Lanes::equal(bytes, line_feeds))) << i;
  }
  return bits;
}

// The LF bits of the step at `step`, and in `later` those of the step after
// it; `odd` when one of those LFs has no CR before it or one of the two
// `stops` bytes after it. Reads the byte in front of the two steps and the
// one behind them.
template <typename Lanes>
inline std::uint64_t plain_steps(const char* step, const char* stops, std::uint64_t& later, bool& odd) {
  using Vector = typename Lanes::Vector;
  const Vector line_feeds = Lanes::all('\n');
  const Vector returns = Lanes::all('\r');
  const Vector stop_a = Lanes::all(stops[0]);
  const Vector stop_b = Lanes::all(stops[1]);
  Vector odd_lfs = Lanes::all(0);
  std::uint64_t bits[2] = {0, 0};
  for (std::size_t i = 0; i < 2 * search_step; i += sizeof(Vector)) {
    const Vector lfs = Lanes::equal(Lanes::at(step + i), line_feeds);
    const Vector after = Lanes::unaligned(step + i + 1);
    const Vector stop_after = Lanes::either(Lanes::equal(after, stop_a), Lanes::equal(after, stop_b));
    // An LF is odd unless a CR stands before it and no stop byte after it.
    const Vector plain = Lanes::without(Lanes::equal(Lanes::unaligned(step + i - 1), returns), stop_after);
    odd_lfs = Lanes::either(odd_lfs, Lanes::without(lfs, plain));
    bits[i / search_step] |= static_cast<std::uint64_t>(Lanes::marks(lfs)) << (i % search_step);
  }
  odd = Lanes::marks(odd_lfs) != 0;
  later = bits[1];
  return bits[0];
}

// The first LF among the `length` bytes at `p`, or nullptr. A step at a time,
// so that most lines take one step and the loop's exit is easy to predict.
inline const char* find_line_feed(const char* p, std::size_t length) {
  for (std::size_t i = 0; i < length; i += search_step) {
    const std::uint64_t bits = line_feed_bits<NarrowLanes, false>(p + i);
    if (bits != 0) {
      const std::size_t found = i + static_cast<unsigned>(__builtin_ctzll(bits));
      return found < length ? p + found : nullptr;
    }
  }
  return nullptr;
}

// Where a row of plain lines from `line`, a line start, ends within
// [line, limit): behind the LF of the last line taken, whose start goes to
// `last`, or at `line` when not one is plain. A plain line ends in CR LF,
// holds at most `piece_limit` bytes before its LF and does not begin with
// one of the two `stops` bytes. Most steps are taken whole, two at a time:
// one test says whether any LF of the two has no CR before it or a stop
// byte after it, and the row's end moves behind their last LF without a
// branch on how many there are. LFs of the same two steps are nearer than
// `piece_limit` to each other, so only the first is measured against its
// line's start. The first step of a row, whose byte in front may lie before
// the buffer, two steps with such an LF, and the last steps before `limit`
// go one LF at a time. A long line is searched to its LF once, when the row
// stops in front of it; the pieces it is read in after that start further
// on. `Lanes` are the vector operations: the copy built for wider loads has
// lanes of its own, and otherwise calls only built-in operations and
// templates of its lanes, so that it shares no inline function with the
// rest.
template <typename Lanes>
inline const char* plain_lines_end(const char* line, const char* limit, const char* stops, const char*& last) {
  const auto ends_row = [stops](char c) { return c == stops[0] || c == stops[1]; };
  // A bare LF first: the byte before it is not this line's.
  if (line == limit || ends_row(*line) || *line == '\n') return line;
  const char* const first = line;
  bool last_known = false;  // whether `last` already holds the start of the line before `line`
  const auto row_end = [&] {
    if (!last_known && line != first) {
      // The whole steps moved the end only: the last line starts behind the LF before its own.
      const char* start = line - 1;
      while (start != first && start[-1] != '\n') --start;
      last = start;
    }
    return line;
  };
  const auto address = reinterpret_cast<std::uintptr_t>(line);
  const char* step = line - address % search_step;
  std::uint64_t bits = line_feed_bits<Lanes, true>(step) & (~std::uint64_t{0} << (address % search_step));
  for (;;) {
    while (bits != 0) {
      const char* lf = step + static_cast<unsigned>(__builtin_ctzll(bits));
      bits &= bits - 1;
      if (lf >= limit || lf[-1] != '\r' || lf - line > static_cast<std::ptrdiff_t>(piece_limit)) return row_end();
      last = line;
      last_known = true;
      line = lf + 1;
      // At `limit` this byte is no data yet, and stopping there changes nothing.
      if (ends_row(*line)) return row_end();
    }
    for (step += search_step; step + 2 * search_step <= limit; step += 2 * search_step) {
      bool odd;
      std::uint64_t later;
      const std::uint64_t lfs = plain_steps<Lanes>(step, stops, later, odd);
      // With no LF in the two steps the distance is taken to their last
      // byte, which ends the row no sooner than the LF behind it would.
      const unsigned first_lf = lfs != 0 ? static_cast<unsigned>(__builtin_ctzll(lfs))
                                         : search_step + static_cast<unsigned>(__builtin_ctzll(later | std::uint64_t{1} << 63));
      if (odd || step + first_lf - line > static_cast<std::ptrdiff_t>(piece_limit)) break;
      const char* behind_last_lf =
          later != 0 ? step + 2 * search_step - static_cast<unsigned>(__builtin_clzll(later))
                     : step + search_step - static_cast<unsigned>(__builtin_clzll(lfs | 1));
      const std::uintptr_t keep = std::uintptr_t{0} - ((lfs | later) == 0);
      line = reinterpret_cast<const char*>((reinterpret_cast<std::uintptr_t>(line) & keep) |
                                           (reinterpret_cast<std::uintptr_t>(behind_last_lf) & ~keep));
      last_known &= (lfs | later) == 0;
    }
    if (step >= limit) return row_end();
    bits = line_feed_bits<Lanes, true>(step);
  }
}

#if defined(ZOLK_WIDE_SEARCH)
/// `plain_lines_end` with 32-byte loads, built apart for processors that
/// have them (`TextStream::wide_search`).
const char* wide_plain_lines_end(const char* line, const char* limit, const char* stops, const char*& last);
#endif

/// True when the piece's file bytes are exactly what writing it gives: all
/// but a piece that ends in an LF without a CR before it.
inline bool written_as_in_file(const PieceView& piece) {
  return piece.file_length != piece.length || piece.text[piece.length - 1] != '\n';
}

/// Starts a new run of copied bytes in `output`, after handing on the one
/// before; links the two streams.
bool start_run(TextStream& output, TextStream& input, const char* bytes, std::size_t length, std::uint32_t turn);

// Bytes of `input`'s buffer copied as they stand: the usual case is that they
// follow the run copied last, in the same turn, and only lengthen it.
inline bool copy_as_in_file(TextStream& output, TextStream& input, const char* bytes, std::size_t length,
                            std::uint32_t turn) {
  if (output.run_length > 0 && output.run_begin + output.run_length == bytes && output.run_turn == turn &&
      output.lender == &input) {
    output.run_length += length;
    return true;
  }
  return start_run(output, input, bytes, length, turn);
}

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
                                  : detail::plain_lines_end<detail::NarrowLanes>(start, limit, stops.data(), last);
#else
  const char* end = detail::plain_lines_end<detail::NarrowLanes>(start, limit, stops.data(), last);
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

inline bool copy_piece(TextStream& output, TextStream& input, const PieceView& piece) {
  if (!detail::written_as_in_file(piece)) return write_bytes(output, piece.text, piece.length);
  return detail::copy_as_in_file(output, input, piece.text, piece.file_length, piece.turn);
}

}  // namespace textio
