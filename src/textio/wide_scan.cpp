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
};

}  // namespace

const char* wide_plain_lines_end(const char* line, const char* limit, const bool* stops, const char*& last) {
  return plain_lines_end<WideBits>(line, limit, stops, last);
}

}  // namespace textio::detail
