// Code page 932 text shown on a UTF-8 terminal: any bytes, cut into writes
// anywhere, always give valid UTF-8, and the same as the bytes in one write.
// The first byte of the case picks the cuts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_streams.h"

namespace {

std::string shown(const std::uint8_t* data, std::size_t size, unsigned cuts) {
  fuzz_support::use_memory(nullptr, 0);
  textio::TextStream* s = textio::adopt_terminal_for_writing(::open("/dev/null", O_WRONLY), "UTF-8");
  if (s == nullptr) std::abort();
  const char* bytes = reinterpret_cast<const char*>(data);
  std::size_t step = cuts == 0 ? size : 1 + cuts % 7;
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = size - at < step ? size - at : step;
    textio::write_bytes(*s, bytes + at, n);
    at += n;
    if (cuts != 0) step = 1 + (step * 5 + cuts) % 11;
  }
  textio::close_stream(*s);
  return fuzz_support::files.output;
}

bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
    if (extra == 99 || (extra == 1 && c < 0xC2) || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string whole = shown(data + 1, size - 1, 0);
  if (!valid_utf8(whole)) std::abort();
  if (shown(data + 1, size - 1, data[0]) != whole) std::abort();
  return 0;
}
