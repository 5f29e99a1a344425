// The host's file calls under the text streams. One implementation a host;
// the translation above them is the same everywhere.
#pragma once

#include <cstddef>

#include "textio/textio.h"

namespace textio {

/// A descriptor for reading an existing file that is not a directory, or -1.
/// Never blocks on a FIFO and never creates anything.
int open_existing_for_reading(const char* path);

/// A descriptor for writing to `path`, emptied, or to a new file made with
/// mode 0644 less the umask; -1 when the file is read-only or cannot be had.
int open_emptied_for_writing(const char* path);

/// True for a character device, such as a terminal.
bool handle_is_device(int handle);

/// Writes all `length` bytes through `write`, resuming after a short write or
/// an interrupted call. False when a write fails or takes nothing.
bool write_all(long (*write)(int, const void*, std::size_t), int handle, const char* bytes,
               std::size_t length);

}  // namespace textio
