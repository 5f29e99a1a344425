// Code page 932 text shown on a UTF-8 terminal: any bytes, cut into writes
// anywhere, always give valid UTF-8, and the same as the bytes in one write.
// The first byte of the case picks the cuts. The same bytes as a text from
// outside give valid UTF-8 without a control in it but the line end that
// closes it, and so do they as a line of the manual in either encoding, cut
// to a width the first byte picks.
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

std::string shown_as_user_text(const std::uint8_t* data, std::size_t size) {
  fuzz_support::use_memory(nullptr, 0);
  textio::TextStream* s = textio::adopt_terminal_for_writing(::open("/dev/null", O_WRONLY), "UTF-8");
  if (s == nullptr) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  textio::write_user_text(*s, text.c_str());
  textio::close_stream(*s);
  return fuzz_support::files.output;
}

std::string shown_as_manual_text(const std::uint8_t* data, std::size_t size, bool utf8, std::size_t columns) {
  fuzz_support::use_memory(nullptr, 0);
  textio::TextStream* s = textio::adopt_terminal_for_writing(::open("/dev/null", O_WRONLY), "UTF-8");
  if (s == nullptr) std::abort();
  textio::write_manual_text(*s, reinterpret_cast<const char*>(data), size, utf8, columns);
  textio::close_stream(*s);
  return fuzz_support::files.output;
}

// C0 controls, DEL and the C1 controls as UTF-8 (0xC2 0x80-0x9F).
bool holds_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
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
  for (const std::string& text : {shown_as_user_text(data + 1, size - 1),
                                  shown_as_manual_text(data + 1, size - 1, false, data[0] % 13),
                                  shown_as_manual_text(data + 1, size - 1, true, data[0] % 13)}) {
    if (!valid_utf8(text)) std::abort();
    const bool ends_line = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    if (holds_control(ends_line ? text.substr(0, text.size() - 2) : text)) std::abort();
  }
  return 0;
}
