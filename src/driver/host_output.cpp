// What making the output does the same on every host.
#include "driver/host_output.h"

#include <cstdio>

#include "driver/host_paths.h"

namespace driver {

// `done` here means only that nothing stands at the path yet, so creating the copy may go on.
OutputResult output_path_state(const char* host_path) {
  switch (entry_at(host_path)) {
    case EntryKind::other:
      return OutputResult::exists;
    case EntryKind::directory:
      return OutputResult::failed;
    case EntryKind::none:
      break;
  }
  return OutputResult::done;
}

OutputResult start_pending_output(const char* host_path, PendingOutput& out) {
  out.handle = -1;
  out.directory_handle = -1;
  // Emptied before the path is checked, so `remove_pending_output` deletes nothing after an early
  // `exists` or `failed`.
  out.temp_name[0] = '\0';
  std::snprintf(out.final_path, sizeof out.final_path, "%s", host_path);
  // The Windows host starts the temporary name with this many characters of `final_path`, keeping
  // both in one directory.
  out.name_offset = directory_length(out.final_path);
  return output_path_state(out.final_path);
}

}  // namespace driver
