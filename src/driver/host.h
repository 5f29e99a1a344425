// What every host's mapping of DOS paths shares, and the host calls behind
// the driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/driver.h"

namespace driver {

/// `dos_path` copied into `room`, cut to what it holds. Host names are never
/// longer than the DOS path, so every buffer sized like a PathText then
/// holds them.
const char* bounded_copy(const char* dos_path, PathText& room);

/// Writes the path component [begin, end) into `out` without the padding of
/// an 8.3 name: the blanks before its last dot and the blanks at its end,
/// found a character at a time. Returns the bytes written.
std::size_t strip_padding(const char* begin, const char* end, char* out);

// The calls each host brings (host_*_posix.cpp, host_*_windows.cpp).

/// The name under which this host opens or creates a built DOS path, the
/// padding blanks of each 8.3 name removed. On POSIX the drive is dropped,
/// "\" made "/" and each component matched case-blind against what its
/// directory holds; on Windows drive, separators and case stay the system's.
void to_host_path(const char* dos_path, PathText& host_path);

/// How making the output came out.
enum class OutputResult : std::uint8_t { done, exists, failed };

/// An output being written: the descriptor of its still unpublished copy.
struct PendingOutput {
  int handle;
  char final_path[path_capacity];
  char directory[path_capacity];
  char temp_path[path_capacity + 48];  // empty while the copy has no name
};

/// Starts the copy for `host_path` in that path's directory, without a name
/// or under a temporary one; never opens what already stands at the path
/// (`exists`; `failed` for a directory or when nothing can be created).
OutputResult create_pending_output(const char* host_path, PendingOutput& out,
                                   bool unnamed_allowed = true);

/// Flushes the copy to the device and gives it the output's name, never
/// replacing an entry that appeared there meanwhile (`exists`).
OutputResult publish_pending_output(PendingOutput& out);

/// Removes the temporary name, if the copy has one; the caller closes the
/// descriptor.
void remove_pending_output(PendingOutput& out);

}  // namespace driver
