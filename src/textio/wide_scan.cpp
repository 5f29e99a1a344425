// The search for plain lines with 32-byte loads. Built with the processor
// options that allow them, on its own, and called only where the processor
// has them.
//
// Whatever this file makes in the wider instruction set must be its own: an
// inline function it emitted that the ordinary build emits too could be the
// copy the linker keeps for both, and run where the processor lacks the
// loads. So "textio/line_scan.h" holds only templates of the lanes, whose
// copies here are of the lanes below, of internal linkage like them, and
// besides its lanes this file calls built-in operations alone.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "textio/line_scan.h"

namespace textio::detail {
namespace {

struct WideLanes {
  static constexpr bool tests_marks = true;
  using Vector = __m256i;
  static Vector all(char c) { return _mm256_set1_epi8(c); }
  static Vector at(const char* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static Vector unaligned(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector without(Vector a, Vector b) { return _mm256_andnot_si256(b, a); }
  static unsigned marks(Vector v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }
  static void settle(Vector&, Vector&) {}
  static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  static Vector plus(Vector a, Vector b) { return _mm256_add_epi8(a, b); }
  static Vector minus(Vector a, Vector b) { return _mm256_sub_epi8(a, b); }
  static std::size_t total(Vector v) {
    const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
    const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(both)) + static_cast<std::size_t>(_mm_extract_epi16(both, 4));
  }
};

// The same, for data whose marks were cut as it was read.
struct CutWideLanes : WideLanes {
  static constexpr bool tests_marks = false;
};

}  // namespace

PlainRow wide_plain_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds) {
  return plain_lines_end<WideLanes>(line, limit, stops, finds);
}

PlainRow wide_counted_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds) {
  return plain_lines_end<WideLanes, true>(line, limit, stops, finds);
}

PlainRow wide_cut_plain_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds) {
  return plain_lines_end<CutWideLanes>(line, limit, stops, finds);
}

PlainRow wide_cut_counted_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds) {
  return plain_lines_end<CutWideLanes, true>(line, limit, stops, finds);
}

// A byte XOR 0x1A is zero for the mark and, as a signed byte, below zero for
// a byte above 0x7F, and above zero for every other: the lowest of them says
// whether the bytes hold either. So a read's bytes cost two instructions a
// vector, and what they hold is asked after the first 2 KiB, where most
// manuals have their first byte above 0x7F, and then after the last: where
// such a byte is, is looked for only where one is, which a stream's scans
// of its reads meet once.
std::size_t wide_first_mark_or_high(const char* p, std::size_t length) {
  const __m256i mark = _mm256_set1_epi8(0x1A);
  const __m256i one = _mm256_set1_epi8(1);
  const auto at = [p](std::size_t i) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)); };
  const auto marks_or_high = [&](__m256i lowest) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(one, lowest)));
  };
  const auto is_mark_or_high = [p](std::size_t i) { return p[i] == 0x1A || static_cast<unsigned char>(p[i]) > 0x7F; };
  // The first such byte among the first `limit`, which hold one.
  const auto first = [&](std::size_t limit) {
    std::size_t i = 0;
    for (; limit - i >= 32; i += 32) {
      if (const unsigned bits = marks_or_high(_mm256_xor_si256(at(i), mark)); bits != 0) {
        return i + static_cast<unsigned>(__builtin_ctz(bits));
      }
    }
    while (!is_mark_or_high(i)) ++i;
    return i;
  };
  constexpr std::size_t stretch = 2048;
  __m256i low_a = _mm256_set1_epi8(0x7F);
  __m256i low_b = low_a;
  const auto take_stretch = [&](std::size_t from) {
#pragma GCC unroll 32
    for (std::size_t k = 0; k < stretch; k += 64) {
      low_a = _mm256_min_epi8(low_a, _mm256_xor_si256(at(from + k), mark));
      low_b = _mm256_min_epi8(low_b, _mm256_xor_si256(at(from + k + 32), mark));
    }
  };
  std::size_t i = 0;
  if (length >= stretch) {
    take_stretch(0);
    if (marks_or_high(_mm256_min_epi8(low_a, low_b)) != 0) return first(stretch);
    i = stretch;
  }
  for (; length - i >= stretch; i += stretch) take_stretch(i);
  for (; length - i >= 32; i += 32) low_a = _mm256_min_epi8(low_a, _mm256_xor_si256(at(i), mark));
  bool found = false;
  if (i < length && length >= 32) {
    low_b = _mm256_min_epi8(low_b, _mm256_xor_si256(at(length - 32), mark));  // overlaps bytes seen
  } else {
    for (; i < length; ++i) found |= is_mark_or_high(i);
  }
  if (!found && marks_or_high(_mm256_min_epi8(low_a, low_b)) == 0) return length;
  return first(length);
}

}  // namespace textio::detail
