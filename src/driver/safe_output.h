// Safe output: the copy is written unseen and takes the output's name only
// once it is whole, so that a run ends with the whole copy at the output's
// name and nothing else of it, or with nothing of it at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/native_directory.h"

namespace driver {

/// How making the output came out.
enum class OutputResult : std::uint8_t { done, exists, failed };

/// What stands at the output's name in `directory` decides before any copy
/// is made: `exists` for anything but a directory (an earlier output, even
/// one that cannot be read), `failed` for a directory or when the system
/// cannot tell, `done` when the name is free. `name` is a native name as
/// `native_name` gives it.
OutputResult output_state(const NativeDirectory& directory, const char* name);

/// Room for the copy's temporary name: on Windows the directory's path
/// first (less than `path_capacity`), then ".zolk-", a process id of at most
/// 20 characters, "-", a count of at most 10 digits, ".tmp" and the NUL.
inline constexpr std::size_t temp_name_capacity = path_capacity + sizeof ".zolk--.tmp" - 1 + 20 + 10;

/// An output being written: the descriptor of its still unpublished copy.
struct PendingOutput {
  int handle = -1;
  const NativeDirectory* directory = nullptr;
  char name[path_capacity] = {};  // the output's native name
  /// The copy's temporary name, empty while the copy has none: a name in the
  /// directory on POSIX, a whole path on Windows.
  char temp_name[temp_name_capacity] = {};
  /// The copy's identity on the device, known once it is published, so that
  /// only this very file is ever taken back from the output's name.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  /// Set when the copy's name had to be taken back and could not be: the
  /// file at the output's name may then be incomplete.
  bool name_left = false;
  /// How many temporaries of killed runs were removed from the directory
  /// before the copy was begun (POSIX; Windows removes them by itself).
  int stale_removed = 0;
};

/// Starts the copy for `name` in `directory`, without a name or under a
/// temporary one, once the temporaries of killed runs are removed from the
/// directory (`stale_removed`); never opens what already stands at the name (`exists`;
/// `failed` for a directory or when nothing can be created).
OutputResult create_pending_output(const NativeDirectory& directory, const char* name, PendingOutput& out);

/// Flushes the copy to the device and gives it the output's name, never
/// replacing an entry that appeared there meanwhile (`exists`), and leaves
/// it no other name. The name is taken back when the output's name in
/// another case stands by then (`exists`) or the directory then cannot be
/// synced (`failed`); `name_left` when that fails too. On POSIX, the
/// signals that stop a run (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM,
/// PROF, XCPU) are blocked from just before the name is given until the
/// process ends, so that a signal neither undoes a published copy nor makes
/// its run a killed one.
OutputResult publish_pending_output(PendingOutput& out);

/// Takes the output's name back from a published copy whose close failed:
/// true when the name is gone, false (and `name_left`) when it still names
/// the copy.
bool withdraw_published_output(PendingOutput& out);

/// Removes the temporary name, if the copy has one; the caller closes the
/// copy's descriptor.
void remove_pending_output(PendingOutput& out);

}  // namespace driver
