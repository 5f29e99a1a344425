// Safe output: the copy is written unseen and takes the output's name only
// once it is whole, so that a run never leaves a part of a copy behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/dos_paths.h"

namespace driver {

/// How making the output came out.
enum class OutputResult : std::uint8_t { done, exists, failed };

/// What stands at an output path decides before any copy is made: `exists`
/// for anything but a directory (an earlier output, even one that cannot be
/// read), `failed` for a directory, `done` when the path is free.
OutputResult output_path_state(const char* host_path);

/// An output being written: the descriptor of its still unpublished copy.
struct PendingOutput {
  int handle = -1;
  int directory_handle = -1;  // POSIX: the output's directory, for create, link and sync
  char final_path[path_capacity];
  std::size_t name_offset = 0;  // where the output's own name begins in `final_path`
  /// The copy's temporary name, empty while the copy has none: a name in the
  /// directory on POSIX, a whole path on Windows.
  char temp_name[path_capacity + 48];
};

/// Starts the copy for `host_path` in that path's directory, without a name
/// or under a temporary one; never opens what already stands at the path
/// (`exists`; `failed` for a directory or when nothing can be created).
OutputResult create_pending_output(const char* host_path, PendingOutput& out);

/// Flushes the copy to the device and gives it the output's name, never
/// replacing an entry that appeared there meanwhile (`exists`); the name is
/// taken back when the directory then cannot be synced (`failed`).
OutputResult publish_pending_output(PendingOutput& out);

/// Removes the temporary name, if the copy has one, and lets go of the
/// directory; the caller closes the copy's descriptor.
void remove_pending_output(PendingOutput& out);

}  // namespace driver
