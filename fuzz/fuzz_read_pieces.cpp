// For any file bytes, the pieces that read_line gives concatenate to the
// file up to its first 0x1A with each CR LF read as LF; each has 1 to 255
// bytes, an LF only as its last byte, and lacks one only at 255 bytes or at
// the end. Run at the read size the first byte picks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/reference_model.h"
#include "memory_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_support::use_memory(data + 1, size - 1);
  textio::TextStream* s = &fuzz_support::memory_input();
  textio::tune(*s, {.chunk = fuzz_support::chunk_from(data[0]), .half_size = fuzz_support::half_from(data[0] >> 5)});

  std::string all;
  textio::LinePiece piece;
  bool previous_lacked_lf = false;
  while (textio::read_line(*s, piece)) {
    const std::string p(piece.text.data(), piece.length);
    if (p.empty() || p.size() > 255 || piece.text[piece.length] != '\0') std::abort();
    const std::size_t lf = p.find('\n');
    if (lf != std::string::npos && lf != p.size() - 1) std::abort();
    if (previous_lacked_lf) std::abort();  // only a 255-byte piece or the last may lack it
    previous_lacked_lf = lf == std::string::npos && p.size() < 255;
    all += p;
  }
  if (textio::read_line(*s, piece)) std::abort();  // the end lasts
  textio::close_stream(*s);
  if (all != reference::translated(std::string(reinterpret_cast<const char*>(data + 1), size - 1))) std::abort();
  return 0;
}
