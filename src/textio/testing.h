// For tests and benchmarks only: the knobs that move a stream's block edges
// and buffer turns, and calls the program itself never makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/stream.h"
#include "textio/textio.h"

namespace textio {

/// How a stream moves its bytes: `chunk`, the most one system call moves
/// (at most `block_size`); `half_size`, for reading, the bytes of each half
/// of its buffer (from `min_half_size` to `block_size`); `wide_search`, for
/// reading, whether the line search may use 32-byte loads, which it does
/// where the build and the processor have them.
struct Tuning {
  std::size_t chunk = block_size;
  std::size_t half_size = block_size;
  bool wide_search = true;
  /// The wide stream's scan of each read while no byte above 0x7F has come
  /// in, which cuts the mark as it reads: off, its line search looks for the
  /// mark itself in ASCII files too.
  bool scan_reads = true;
};

/// Sets how `stream` moves its bytes; before its first read or write.
void tune(TextStream& stream, const Tuning& tuning);

/// The bytes a reading stream has read and not yet handed out.
std::size_t waiting(const TextStream& stream);

/// Writes `length` bytes that stand somewhere the caller keeps unchanged
/// until the stream's next write-out, as they are, from where they stand:
/// long rows are lent to the stream, short ones copied.
bool write_in_place(TextStream& stream, const char* bytes, std::size_t length);

/// A writing stream over `handle` that shows its bytes as a terminal in the
/// character set `codeset` would be shown them: for tests of the terminal
/// path without a terminal. Closing it ends it as the end of the process
/// ends a terminal stream.
TextStream* adopt_terminal_for_writing(int handle, const char* codeset);

}  // namespace textio
