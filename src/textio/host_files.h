// The host's file calls under the text streams. One implementation a host;
// the translation above them is the same everywhere.
#pragma once

#include <cstddef>

#include "textio/textio.h"

namespace textio {

/// A descriptor for reading an existing regular file, or -1. Never blocks on
/// a FIFO and never creates anything.
int open_existing_for_reading(const char* path);

/// A descriptor for writing to `path`, emptied, or to a new file made with
/// mode 0644 less the umask; -1 when the file is read-only or cannot be had.
int open_emptied_for_writing(const char* path);

/// Readies standard output or error for the streams' own translation, and
/// tells whether it is a character device, such as a terminal.
bool prepare_standard_handle(int handle);

}  // namespace textio
