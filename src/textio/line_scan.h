// The search for rows of plain lines, for both builds of it: the ordinary one
// in text_stream.cpp and the one with 32-byte loads in wide_scan.cpp. Every
// function here is a template of the lanes (see wide_scan.cpp for why).
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/stream.h"
#include "textio/textio.h"

namespace textio::detail {

// The search tests this many bytes at once: two steps.
inline constexpr std::size_t search_block = 2 * search_step;

static_assert(search_slack >= search_step - 1, "the search's last load stays inside the buffer");

/// Where a row of plain lines ends: behind the LF of its last line, which
/// starts at `last`; `end` is the row's first byte when not one line is
/// plain.
struct PlainRow {
  const char* last;
  const char* end;
};

/// What a search came upon besides the row: the end-of-file mark, where the
/// row reached it (the data ends there), and, where asked, the row's LFs.
struct RowFinds {
  const char* mark = nullptr;
  std::size_t line_feeds = 0;
};

// The byte the mark shares a compare with: an LF or the mark, and no other
// byte, has every bit of `line_end_or_mark` once this bit is set.
inline constexpr char mark_bit = 0x10;
inline constexpr char line_end_or_mark = '\n' | mark_bit;
static_assert(line_end_or_mark == 0x1A, "the mark is an LF with one more bit");

// `Lanes` are the byte vectors a search works on, as few operations as it
// needs. Equal bytes compare to a lane of ones; `marks` gives one bit a
// lane, bit i for lane i; `settle` ends one vector's share of a block's
// test; `both` keeps the lanes set in both, `plus` and `minus` add and
// subtract lane by lane, wrapping, and `total` sums the lanes.

// One bit for each LF among the `search_step` bytes at `p`, bit i for p[i],
// and with `marks` for each end-of-file mark too; `aligned` when `p` is a
// multiple of the step. The loads may run past the bytes a caller looks at,
// up to a step less a byte, which the buffer's slack allows.
template <typename Lanes, bool aligned, bool marks = false>
inline std::uint64_t line_feed_bits(const char* p) {
  using Vector = typename Lanes::Vector;
  static_assert(search_step % sizeof(Vector) == 0, "a step is whole vectors");
  const Vector wanted = Lanes::all(marks ? line_end_or_mark : '\n');
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < search_step; i += sizeof(Vector)) {
    Vector bytes = aligned ? Lanes::at(p + i) : Lanes::unaligned(p + i);
    if constexpr (marks) bytes = Lanes::either(bytes, Lanes::all(mark_bit));
    bits |= static_cast<std::uint64_t>(Lanes::marks(Lanes::equal(bytes, wanted))) << i;
  }
  return bits;
}

// What the test of one block says: it is plain, it holds no LF at all, or
// it fails.
enum class Block : std::uint8_t { plain, no_line_feed, fails };

// `plain` when the block at `block`, a multiple of the step, holds an LF,
// and each of its LFs has a CR in front of it (unless `bare`) and neither
// `stops` byte behind it: then each ends a plain line, as long as the line
// that runs into the block began no earlier than the block before it. An
// end-of-file mark anywhere in it fails it, where `Lanes::tests_marks` (the
// narrow stream cuts its data at a mark as it reads, with the C library's
// memchr, which costs the 16-byte build less, and so does the wide one while
// it scans its reads: `CutWideLanes`). Reads the byte in front of the
// block and the one behind it. `seen` gets the block's LFs less than zero:
// each lane, lane i of every vector of the block, the count of its LFs,
// subtracted from zero.
template <typename Lanes, bool bare = false>
inline Block test_block(const char* block, const char* stops, typename Lanes::Vector& seen) {
  using Vector = typename Lanes::Vector;
  const Vector line_feeds = Lanes::all('\n');
  const Vector returns = Lanes::all('\r');
  [[maybe_unused]] const Vector end_marks = Lanes::all(line_end_or_mark);
  const Vector stop_a = Lanes::all(stops[0]);
  const Vector stop_b = Lanes::all(stops[1]);
  Vector odd = Lanes::all(0);
  seen = Lanes::all(0);
  for (std::size_t i = 0; i < search_block; i += sizeof(Vector)) {
    const Vector bytes = Lanes::at(block + i);
    const Vector lfs = Lanes::equal(bytes, line_feeds);
    const Vector after = Lanes::unaligned(block + i + 1);
    const Vector stop_after = Lanes::either(Lanes::equal(after, stop_a), Lanes::equal(after, stop_b));
    Vector odd_lfs;
    if constexpr (bare) {
      odd_lfs = Lanes::both(lfs, stop_after);
    } else {
      const Vector plain = Lanes::without(Lanes::equal(Lanes::unaligned(block + i - 1), returns), stop_after);
      odd_lfs = Lanes::without(lfs, plain);
    }
    if constexpr (Lanes::tests_marks) {
      odd = Lanes::either(odd, Lanes::either(odd_lfs, Lanes::equal(bytes, end_marks)));
    } else {
      odd = Lanes::either(odd, odd_lfs);
    }
    // Adding lanes of ones costs what ORing them does, and counts them.
    seen = Lanes::plus(seen, lfs);
    Lanes::settle(odd, seen);
  }
  // The odd bytes' bits above those of the seen LFs less one, which wraps
  // to all ones when none was seen: one compare says all three. A lane
  // counts at most 128 LFs, so its top bit, which `marks` gives, says that
  // it saw one.
  const std::uint64_t failing = std::uint64_t{Lanes::marks(odd)} << 32 | std::uint32_t(Lanes::marks(seen) - 1u);
  if (failing < 0xFFFFFFFF) return Block::plain;
  return failing == 0xFFFFFFFF ? Block::no_line_feed : Block::fails;
}

template <typename Lanes>
inline Block test_block(const char* block, const char* stops) {
  typename Lanes::Vector seen;
  return test_block<Lanes>(block, stops, seen);
}

// The row's end and its last line's start once the blocks [from, to) have
// all passed, from `row`, where the search stood before them: the last
// block holds an LF, so the row ends behind the last one of it, and its last
// line begins behind the LF before that one, which may stand a block or two
// before it (never two blocks without an LF in a row), or where the row
// stood at `from`.
template <typename Lanes>
inline PlainRow row_after_blocks(PlainRow row, const char* from, const char* to) {
  // Behind the highest LF of a block's two steps of bits, when it has one.
  const auto behind_highest = [](const char* block, std::uint64_t low, std::uint64_t high) {
    return high != 0 ? block + search_block - static_cast<unsigned>(__builtin_clzll(high))
                     : block + search_step - static_cast<unsigned>(__builtin_clzll(low));
  };
  const char* block = to - search_block;
  std::uint64_t low = line_feed_bits<Lanes, true>(block);
  std::uint64_t high = line_feed_bits<Lanes, true>(block + search_step);
  const char* end = behind_highest(block, low, high);
  // Without the highest LF: clear the top bit of the half that holds it.
  if (high != 0) {
    high &= ~(std::uint64_t{1} << (63 - __builtin_clzll(high)));
  } else {
    low &= ~(std::uint64_t{1} << (63 - __builtin_clzll(low)));
  }
  while ((low | high) == 0) {
    if (block == from) return {row.end, end};
    block -= search_block;
    low = line_feed_bits<Lanes, true>(block);
    high = line_feed_bits<Lanes, true>(block + search_step);
  }
  return {behind_highest(block, low, high), end};
}

// The longest row of plain lines from `line`, a line start, within
// [line, limit): lines that end in CR LF, hold at most `piece_limit` bytes
// before the LF and begin with neither `stops` byte; nothing taken, the
// row ends at `line`. An end-of-file mark that the row reaches ends it, and
// goes into `finds`. `counted`: the rows of a caller that copies none of
// them, whose lines may end in an LF alone, and whose LFs are counted into
// `finds`; a line there is one piece where the search looks at it LF by
// LF, while a block passes a line of `piece_limit` bytes and an LF alone,
// which is two (see `take_counted_lines`).
// How it searches:
// Scan, then finish: one test per 128-byte block, its LFs' conditions and the mark ORed into one compare;
// a block without an LF passes with the next when the line through it stays within a piece;
// LF by LF only where a block fails; the row's end and last line's start from the last block's LFs.
// The first step, whose bytes before `line` are no part of the row, and the
// bytes before `limit` go LF by LF too, where a mark is an LF's twin in
// the one compare (unless the stream cut its data at the mark as it read).
template <typename Lanes, bool counted = false>
inline PlainRow plain_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds) {
  using Vector = typename Lanes::Vector;
  const auto ends_row = [stops](char c) { return c == stops[0] || c == stops[1]; };
  // A lane of a block's count gains at most one a vector: the blocks a sum
  // of counts can take before its lanes could wrap.
  constexpr std::ptrdiff_t counted_span =
      static_cast<std::ptrdiff_t>(255 / (search_block / sizeof(Vector)) * search_block);
  std::size_t line_feeds = 0;
  const auto found = [&](PlainRow row) {
    if constexpr (counted) finds.line_feeds = line_feeds;
    return row;
  };
  PlainRow row{line, line};
  // A bare LF first: the byte before it is not this line's.
  if (line == limit || ends_row(*line) || (!counted && *line == '\n')) return found(row);
  const auto offset = reinterpret_cast<std::uintptr_t>(line) % search_step;
  const char* step = line - offset;
  std::uint64_t bits = line_feed_bits<Lanes, true, Lanes::tests_marks>(step) & (~std::uint64_t{0} << offset);
  for (;;) {
    for (; bits != 0; bits &= bits - 1) {
      const char* lf = step + static_cast<unsigned>(__builtin_ctzll(bits));
      if (lf >= limit) return found(row);
      if (*lf != '\n') {
        finds.mark = lf;
        return found(row);
      }
      if constexpr (counted) {
        // The line's translated bytes, its LF in them, fill at most a piece.
        if (lf - row.end + (lf[-1] != '\r') > static_cast<std::ptrdiff_t>(piece_limit)) return found(row);
      } else if (lf[-1] != '\r' || lf - row.end > static_cast<std::ptrdiff_t>(piece_limit)) {
        return found(row);
      }
      row = {row.end, lf + 1};
      if constexpr (counted) ++line_feeds;
      // At `limit` this byte is no data yet, and stopping there changes nothing.
      if (ends_row(lf[1])) return found(row);
    }
    step += search_step;
    // A block that passes says nothing of a line that began before the
    // block in front of it: such a line is measured LF by LF.
    if (step - row.end <= static_cast<std::ptrdiff_t>(search_block)) {
      const char* const scanned = step;
      // Counted, the blocks go in spans whose counts are summed before
      // they could wrap; else all in one.
      for (;;) {
        const char* const span_limit = counted && limit - step > counted_span ? step + counted_span : limit;
        Vector sum = Lanes::all(0);
        while (span_limit - step >= static_cast<std::ptrdiff_t>(search_block)) {
          Vector seen;
          const Block block = test_block<Lanes, counted>(step, stops, seen);
          if (block == Block::plain) {
            if constexpr (counted) sum = Lanes::minus(sum, seen);
            step += search_block;
            continue;
          }
          // A block without an LF passes with the plain block behind it when
          // the line through both stays within a piece: it began behind the
          // last LF in front of the block, which the block before it holds
          // (or where the row stood), and ends at the next block's first LF.
          if (block == Block::fails || limit - step < static_cast<std::ptrdiff_t>(2 * search_block) ||
              test_block<Lanes, counted>(step + search_block, stops, seen) != Block::plain) {
            break;
          }
          const char* line_start = row.end;
          if (step != scanned) {
            const char* before = step - search_block;
            const std::uint64_t high = line_feed_bits<Lanes, true>(before + search_step);
            line_start = high != 0 ? before + search_block - static_cast<unsigned>(__builtin_clzll(high))
                                   : before + search_step -
                                         static_cast<unsigned>(__builtin_clzll(line_feed_bits<Lanes, true>(before)));
          }
          const char* next = step + search_block;
          const std::uint64_t low = line_feed_bits<Lanes, true>(next);
          const char* line_feed = low != 0 ? next + static_cast<unsigned>(__builtin_ctzll(low))
                                           : next + search_step +
                                                 static_cast<unsigned>(__builtin_ctzll(
                                                     line_feed_bits<Lanes, true>(next + search_step)));
          if (line_feed - line_start > static_cast<std::ptrdiff_t>(piece_limit)) break;
          if constexpr (counted) sum = Lanes::minus(sum, seen);
          step = next + search_block;
        }
        if constexpr (!counted) break;
        line_feeds += Lanes::total(sum);
        // A span ends where its last block did not fit, or failed.
        if (span_limit == limit || span_limit - step >= static_cast<std::ptrdiff_t>(search_block)) break;
      }
      if (step != scanned) row = row_after_blocks<Lanes>(row, scanned, step);
    }
    if (step >= limit) return found(row);
    bits = line_feed_bits<Lanes, true, Lanes::tests_marks>(step);
  }
}

#if defined(ZOLK_WIDE_SEARCH)
/// `plain_lines_end` with 32-byte loads, built apart for processors that
/// have them (`TextStream::wide_search`), and its counted build; and both
/// for data whose marks were cut as it was read (`wide_cut_...`), which
/// leave out the compares for the mark.
PlainRow wide_plain_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds);
PlainRow wide_counted_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds);
PlainRow wide_cut_plain_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds);
PlainRow wide_cut_counted_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds);

/// Where the first 0x1A mark or byte above 0x7F stands among the `length`
/// bytes at `p`; `length` when none does. Loads nothing outside them.
std::size_t wide_first_mark_or_high(const char* p, std::size_t length);
#endif

}  // namespace textio::detail
