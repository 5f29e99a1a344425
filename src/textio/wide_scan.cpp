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

}  // namespace

PlainRow wide_plain_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds) {
  return plain_lines_end<WideLanes>(line, limit, stops, finds);
}

PlainRow wide_counted_lines_end(const char* line, const char* limit, const char* stops, RowFinds& finds) {
  return plain_lines_end<WideLanes, true>(line, limit, stops, finds);
}

}  // namespace textio::detail
