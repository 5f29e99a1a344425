#include "driver/safe_output.h"

#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "driver/safe_output_shared.h"
#include "host/host.h"

namespace driver {

// The output appears whole or not at all: the copy goes to a new file under a
// hidden temporary name in the output's directory, is flushed to the disk,
// and is then moved to the output's name, which is never done over an
// existing file. Until then the temporary is marked for deletion, so the
// system removes it however the process ends: a failure, Ctrl-C, Ctrl-Break,
// a closed console or a killed process. The mark is cleared just before the
// move. A file cannot be made marked, so a run killed between the making and
// the mark leaves an empty temporary: the next run that makes a copy in its
// folder removes it (`remove_if_stale`).

namespace {

const host::Calls& calls() { return host::calls(); }

// The folder's path, as names in it begin, and how many temporaries went.
struct StaleSweep {
  const char* folder;
  int removed;
};

// Removes the temporary `name` of the folder when no live run holds it: a
// run's own handle shares no writing, and a temporary marked for deletion
// opens to nobody, so one that opens for writing and deleting, shared with
// nobody, is a killed run's. Marked through that handle, it goes as the
// handle closes.
void remove_if_stale(void* context, const char* name) {
  StaleSweep& sweep = *static_cast<StaleSweep*>(context);
  if (!is_temp_name(name)) return;
  PathText path;
  const int length = std::snprintf(path.data(), path.size(), "%s%s", sweep.folder, name);
  if (length < 0 || static_cast<std::size_t>(length) >= path.size()) return;
  const int handle = calls().open_unshared(path.data());
  if (handle < 0) return;
  if (calls().mark_for_deletion(handle, true)) ++sweep.removed;
  calls().close(handle);
}

}  // namespace

OutputResult create_pending_output(const NativeDirectory& directory, const char* name, PendingOutput& out) {
  const OutputResult state = start_pending_output(directory, name, out);
  if (state != OutputResult::done) return state;
  StaleSweep sweep{directory.path.data(), 0};
  for_each_entry(directory, remove_if_stale, &sweep);
  out.stale_removed = sweep.removed;
  out.handle = create_under_fresh_name(out, directory.path.data(), ::_getpid(), [](const char* temp_name) {
    const int handle = calls().create_new(temp_name);
    if (handle < 0) return Attempt{-1, host::last_error() == ERROR_FILE_EXISTS};
    if (calls().mark_for_deletion(handle, true)) return Attempt{handle, false};
    calls().close(handle);
    calls().remove(temp_name);
    return Attempt{-1, false};
  });
  return out.handle >= 0 ? OutputResult::done : OutputResult::failed;
}

// The temporary's name no longer the copy's to remove: still marked, the
// copy goes with its handle, and a stranger's file at the name stays.
void forget_temp_name(PendingOutput& out) { out.temp_name[0] = '\0'; }

OutputResult publish_pending_output(PendingOutput& out) {
  if (calls().sync(out.handle) != 0) return OutputResult::failed;
  if (!calls().mark_for_deletion(out.handle, false)) return OutputResult::failed;
  // Only the run's own copy is moved: it must stand at the temporary's name
  // just before (once unmarked, since a file marked for deletion opens to
  // nobody), and at the output's name just after.
  if (!calls().same_file(out.handle, out.temp_name)) {
    calls().mark_for_deletion(out.handle, true);
    forget_temp_name(out);
    return OutputResult::failed;
  }
  if (calls().move(out.temp_name, out.name)) {
    if (calls().same_file(out.handle, out.name)) {
      forget_temp_name(out);
      return OutputResult::done;
    }
    // What was moved goes back, as it was found, never over anything.
    if (!calls().move(out.name, out.temp_name)) out.name_left = true;
    calls().mark_for_deletion(out.handle, true);
    forget_temp_name(out);
    return OutputResult::failed;
  }
  const unsigned long error = static_cast<unsigned long>(host::last_error());
  calls().mark_for_deletion(out.handle, true);
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return OutputResult::failed;
  return refusal_at(out);
}

// The copy was moved to the name by this run a moment ago, and its handle is
// gone with the failed close: the name is this run's to remove.
bool withdraw_published_output(PendingOutput& out) {
  out.name_left = !calls().remove(out.name);
  return !out.name_left;
}

void remove_pending_output(PendingOutput& out) {
  if (out.temp_name[0] != '\0') {
    // Marked, it goes with the descriptor; a name left unmarked goes now.
    calls().remove(out.temp_name);
    out.temp_name[0] = '\0';
  }
}

}  // namespace driver
