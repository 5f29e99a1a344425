// What each host brings under the text streams (files_posix.cpp,
// files_windows.cpp): its way of opening files, of readying the standard
// handles and of showing bytes on a terminal. The translation above them is
// the same everywhere, and every call that can fail goes through the host's
// table of calls.
#pragma once

#include <cstddef>
#include <cstdint>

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

/// `adopt_for_reading` of a descriptor open on a regular file of `size`
/// bytes: its halves sized to the file (`half_size_for`).
TextStream* adopt_file_for_reading(int handle, long long size);

/// Readies standard output or error for the streams' own translation, and
/// tells whether it is a character device, such as a terminal.
bool prepare_standard_handle(int handle);

// Terminals (see `Terminal`).

/// `write_user_text` for the host's own words, such as its description of an
/// error: where lines are wrapped (`wrap_lines`), a break may fall at their
/// blanks, as it never does inside a name.
bool write_host_words(TextStream& stream, const char* text);

/// Looks at the terminal's character set, once: sets `converts` and opens the
/// converters. Where they cannot be had the bytes pass as they stand.
void open_terminal(Terminal& terminal);

/// Appends the terminal's form of one code page 932 character (1 or 2 bytes)
/// to `shown`; false, with nothing appended, when it does not convert.
bool show_character(Terminal& terminal, const char* bytes, std::size_t length);

/// A code point that stands for bytes that are no character.
inline constexpr char32_t no_character = 0xFFFFFFFF;

/// The encodings a text from outside comes in, besides UTF-8, which the
/// streams read themselves: code page 932, or the host's own for a user's
/// text (the terminal's character set on POSIX, the ANSI code page on
/// Windows).
enum class HostText : std::uint8_t { cp932, user };

/// The first character of `bytes` (`length` > 0) in `encoding`: how many
/// bytes it takes, at least one, and its code point in `code_point`, or
/// `no_character` where those bytes are none.
std::size_t decode_character(Terminal& terminal, HostText encoding, const char* bytes, std::size_t length,
                             char32_t& code_point);

/// Appends the terminal's form of `code_point` to `shown` (on a terminal
/// that shows bytes as they stand: its code page 932 bytes): how many bytes
/// (UTF-16 units on Windows) that took; 0, with nothing appended, when the
/// terminal's set lacks it.
std::size_t show_code_point(Terminal& terminal, char32_t code_point);

/// Appends bytes of code page 932 as they stand to `shown`, for a terminal
/// that reads them so.
void show_as_they_stand(Terminal& terminal, const char* bytes, std::size_t length);

/// Writes what waits in `shown` to the terminal; false when that failed.
bool flush_terminal(Terminal& terminal, int handle);

/// Lets go of the converters.
void close_terminal(Terminal& terminal);

}  // namespace textio
