// The search for plain lines with 32-byte loads. Built with the processor
// options that allow them, on its own, and called only where the processor
// has them; everything else here has internal linkage, so that no code of
// the wider instruction set stands in for the ordinary build's.
#include <immintrin.h>

#include <cstdint>

#include "textio/line_scan.h"

namespace textio::detail {
namespace {

struct WideBits {
  static std::uint64_t of(const char* step) {
    static_assert(search_step == 2 * sizeof(__m256i), "one step is two 32-byte loads");
    const __m256i line_feeds = _mm256_set1_epi8('\n');
    const auto* at = reinterpret_cast<const __m256i*>(step);
    const auto low = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_load_si256(at), line_feeds)));
    const auto high =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_load_si256(at + 1), line_feeds)));
    return low | static_cast<std::uint64_t>(high) << 32;
  }

  static std::uint64_t plain_steps(const char* step, const char* stops, std::uint64_t& later, bool& odd) {
    const __m256i line_feeds = _mm256_set1_epi8('\n');
    const __m256i returns = _mm256_set1_epi8('\r');
    const __m256i stop_a = _mm256_set1_epi8(stops[0]);
    const __m256i stop_b = _mm256_set1_epi8(stops[1]);
    __m256i odd_lfs = _mm256_setzero_si256();
    std::uint64_t bits[2] = {0, 0};
    for (std::size_t i = 0; i < 2 * search_step; i += sizeof(__m256i)) {
      const __m256i here = _mm256_load_si256(reinterpret_cast<const __m256i*>(step + i));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + i - 1));
      const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + i + 1));
      const __m256i lfs = _mm256_cmpeq_epi8(here, line_feeds);
      const __m256i stop_after = _mm256_or_si256(_mm256_cmpeq_epi8(after, stop_a), _mm256_cmpeq_epi8(after, stop_b));
      const __m256i plain = _mm256_andnot_si256(stop_after, _mm256_cmpeq_epi8(before, returns));
      odd_lfs = _mm256_or_si256(odd_lfs, _mm256_andnot_si256(plain, lfs));
      bits[i / search_step] |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lfs)))
                               << (i % search_step);
    }
    odd = !_mm256_testz_si256(odd_lfs, odd_lfs);
    later = bits[1];
    return bits[0];
  }
};

}  // namespace

const char* wide_plain_lines_end(const char* line, const char* limit, const char* stops, const char*& last) {
  return plain_lines_end<WideBits>(line, limit, stops, last);
}

}  // namespace textio::detail
