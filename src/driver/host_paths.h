// DOS paths on the host: what every host's mapping shares, and the mapping
// each host brings (host_paths_posix.cpp, host_paths_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/driver.h"
#include "textio/textio.h"

namespace driver {

/// "\" and "/": both separate the components of a DOS path.
constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

/// `dos_path` copied into `room`, cut to what it holds. Host names are never
/// longer than the DOS path, so every buffer sized like a PathText then
/// holds them.
const char* bounded_copy(const char* dos_path, PathText& room);

/// Writes the path component [begin, end) into `out` without the padding of
/// an 8.3 name: the blanks before its last dot and the blanks at its end,
/// found a character at a time. Returns the bytes written.
std::size_t strip_padding(const char* begin, const char* end, char* out);

/// Bytes of a host path's directory part: up to and including its last
/// separator (on Windows also a drive's ":"), 0 when it names a file of the
/// current directory. Trail bytes are never taken for a separator.
std::size_t directory_length(const char* host_path);

/// The name under which this host opens or creates a built DOS path, the
/// padding blanks of each 8.3 name removed. On POSIX the drive is dropped,
/// "\" made "/" and each component matched case-blind against what its
/// directory holds; on Windows drive, separators and case stay the system's.
void to_host_path(const char* dos_path, PathText& host_path);

/// True where the host's environment names ignore case (Windows), so that
/// "ZOLKOPT" is found however it was typed.
extern const bool environment_names_ignore_case;

}  // namespace driver
