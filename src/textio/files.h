// What each host brings under the text streams (files_posix.cpp,
// files_windows.cpp): its way of opening files, of readying the standard
// handles and of showing bytes on a terminal. The translation above them is
// the same everywhere, and every call that can fail goes through the host's
// table of calls.
#pragma once

#include <cstddef>

#include "textio/stream.h"
#include "textio/textio.h"

namespace textio {

/// Writes all `length` bytes through the host's calls, resuming after a
/// short write or an interrupted call. False when a write fails or takes
/// nothing.
bool write_all(int handle, const char* bytes, std::size_t length);

/// The host's error for a write that took nothing: no room left on the
/// device (ENOSPC; ERROR_DISK_FULL on Windows).
extern const int no_room_error;

/// Readies standard output or error for the streams' own translation, and
/// tells whether it is a character device, such as a terminal.
bool prepare_standard_handle(int handle);

// Terminals (see `Terminal`).

/// Looks at the terminal's character set, once: sets `converts` and opens the
/// converters. Where they cannot be had the bytes pass as they stand.
void open_terminal(Terminal& terminal);

/// Appends the terminal's form of one code page 932 character (1 or 2 bytes)
/// to `shown`; false, with nothing appended, when it does not convert.
bool show_character(Terminal& terminal, const char* bytes, std::size_t length);

/// Shows a text of the user's on the terminal at `handle`, as it stands, or
/// as the host reads the user's encoding, once what waits in `shown` has
/// been written; false, with nothing shown, when it is not valid there.
bool show_user_text(Terminal& terminal, int handle, const char* bytes, std::size_t length);

/// Writes what waits in `shown` to the terminal; false when that failed.
bool flush_terminal(Terminal& terminal, int handle);

/// Lets go of the converters.
void close_terminal(Terminal& terminal);

}  // namespace textio
