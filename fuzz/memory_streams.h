// Streams over memory for the fuzz targets: a stream on a descriptor of
// /dev/null reads the case's bytes and writes into a string, through the
// host's table of calls, so that a case costs no file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "host/host.h"
#include "textio/testing.h"
#include "textio/textio.h"

namespace fuzz_support {

struct MemoryFiles {
  const std::uint8_t* input = nullptr;
  std::size_t input_size = 0;
  std::size_t input_pos = 0;
  std::string output;
};

inline MemoryFiles files;

inline long memory_read(int, void* bytes, std::size_t count) {
  const std::size_t n = std::min(count, files.input_size - files.input_pos);
  std::memcpy(bytes, files.input + files.input_pos, n);
  files.input_pos += n;
  return static_cast<long>(n);
}

inline long memory_write_gathered(int, const host::ByteRange* ranges, std::size_t count) {
  long total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    files.output.append(ranges[i].bytes, ranges[i].length);
    total += static_cast<long>(ranges[i].length);
  }
  return total;
}

inline void use_memory(const std::uint8_t* data, std::size_t size) {
  files = MemoryFiles{data, size, 0, {}};
  host::Calls calls = host::system_calls();
  calls.read = memory_read;
  calls.write_gathered = memory_write_gathered;
  host::set_calls(calls);
}

/// A stream reading the case's bytes, and one writing into `files.output`.
inline textio::TextStream& memory_input() {
  textio::TextStream* s = textio::adopt_for_reading(::open("/dev/null", O_RDONLY));
  if (s == nullptr) std::abort();
  return *s;
}
inline textio::TextStream& memory_output() {
  textio::TextStream* s = textio::adopt_for_writing(::open("/dev/null", O_WRONLY));
  if (s == nullptr) std::abort();
  return *s;
}

/// A system read size from one byte of the case: tiny ones, and the full block.
inline std::size_t chunk_from(std::uint8_t byte) {
  return byte >= 250 ? textio::block_size : 1 + byte % 67;
}

/// A buffer half from three bits of the case: mostly the smallest ones, at
/// and around the size of a piece, so that a case turns the buffer often.
inline std::size_t half_from(unsigned bits) {
  constexpr std::size_t halves[] = {textio::min_half_size, textio::min_half_size + 1, 300, 511, 512, 1000, 4099,
                                    textio::block_size};
  return halves[bits % 8];
}

}  // namespace fuzz_support
