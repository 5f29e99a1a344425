// Streams over memory for the fuzz targets: a stream opened on /dev/null
// reads the case's bytes and writes into a string, through the system-call
// seam, so that a case costs no file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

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

inline long memory_write(int, const void* bytes, std::size_t count) {
  files.output.append(static_cast<const char*>(bytes), count);
  return static_cast<long>(count);
}

inline void use_memory(const std::uint8_t* data, std::size_t size) {
  files = MemoryFiles{data, size, 0, {}};
  textio::set_system_layer({memory_read, memory_write, textio::host_system_layer().close});
}

/// A system read size from one byte of the case: tiny ones, and the full block.
inline std::size_t chunk_from(std::uint8_t byte) {
  return byte >= 250 ? textio::block_size : 1 + byte % 67;
}

}  // namespace fuzz_support
