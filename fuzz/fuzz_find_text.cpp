// The search, in Shift_JIS and in UTF-8, against a plain walk over character
// codes, on any bytes, the pattern as it is and made once for many texts:
// the case is a text and a pattern, split at its first NUL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/reference_model.h"
#include "pagination/pagination.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4000) return 0;  // counts and positions are 16-bit
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\0');
  const std::string text = bytes.substr(0, cut);
  const std::string pattern = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
  const char* t = text.c_str();
  const char* p = pattern.c_str();

  for (const bool utf8 : {false, true}) {
    const auto encoding = utf8 ? pagination::Encoding::utf8 : pagination::Encoding::shift_jis;
    const int position = reference::find_position(t, p, utf8);
    if (pagination::find_text_position(t, p, encoding) != position) std::abort();
    if (pagination::find_text_position(t, pagination::prepare_pattern(p, encoding), encoding) != position) std::abort();
    const auto tc = reference::characters(t, utf8);
    const auto pc = reference::characters(p, utf8);
    if (pagination::count_characters(t, encoding) != static_cast<int>(tc.size())) std::abort();

    // Over n characters, codes compared in order, a text that has ended giving 0.
    const int n = static_cast<int>(size % 7);
    int expected = 0;
    for (int i = 0; i < n && expected == 0; ++i) {
      const std::uint32_t a = i < static_cast<int>(tc.size()) ? tc[i] : 0;
      const std::uint32_t b = i < static_cast<int>(pc.size()) ? pc[i] : 0;
      if (a != b) expected = a < b ? -1 : 1;
      if (a == 0 && b == 0) break;
    }
    if (pagination::compare_characters(t, p, static_cast<std::int16_t>(n), encoding) != expected) std::abort();
  }
  return 0;
}
