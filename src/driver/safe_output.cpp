#include "driver/safe_output.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace driver {
namespace {

// What stands at a host path, symbolic links not followed: the probe for an
// earlier output, the output's making and a lost race for its name all ask.
enum class EntryKind : std::uint8_t { none, directory, other };

const host::Calls& calls() { return host::calls(); }

EntryKind entry_at(const char* host_path);

// `out` emptied and given its path, then what stands there.
OutputResult start_pending_output(const char* host_path, PendingOutput& out) {
  out.handle = -1;
  out.directory_handle = -1;
  out.temp_name[0] = '\0';
  std::snprintf(out.final_path, sizeof out.final_path, "%s", host_path);
  out.name_offset = directory_length(out.final_path);
  return output_path_state(out.final_path);
}

}  // namespace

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

#if defined(_WIN32)

// The output appears whole or not at all: the copy goes to a new file under a
// hidden temporary name in the output's directory, is flushed to the disk,
// and is then moved to the output's name, which is never done over an
// existing file. Until then the temporary is marked for deletion, so the
// system removes it however the process ends: a failure, Ctrl-C, Ctrl-Break,
// a closed console or a killed process. The mark is cleared just before the
// move.
namespace {

EntryKind entry_at(const char* host_path) {
  const unsigned long attributes = calls().attributes(host_path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::other;
}

}  // namespace

OutputResult create_pending_output(const char* host_path, PendingOutput& out) {
  const OutputResult state = start_pending_output(host_path, out);
  if (state != OutputResult::done) return state;

  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::snprintf(out.temp_name, sizeof out.temp_name, "%.*s.zolk-%d-%u.tmp", static_cast<int>(out.name_offset),
                  out.final_path, ::_getpid(), attempt++);
    const int handle = calls().create_new(out.temp_name);
    if (handle < 0) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    if (calls().mark_for_deletion(handle, true)) {
      out.handle = handle;
      return OutputResult::done;
    }
    calls().close(handle);
    calls().remove(out.temp_name);
    break;
  }
  out.temp_name[0] = '\0';
  return OutputResult::failed;
}

OutputResult publish_pending_output(PendingOutput& out) {
  if (calls().sync(out.handle) != 0) return OutputResult::failed;
  if (!calls().mark_for_deletion(out.handle, false)) return OutputResult::failed;
  if (calls().move(out.temp_name, out.final_path)) {
    out.temp_name[0] = '\0';
    return OutputResult::done;
  }
  const unsigned long error = ::GetLastError();
  calls().mark_for_deletion(out.handle, true);
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return OutputResult::failed;
  return entry_at(out.final_path) == EntryKind::directory ? OutputResult::failed : OutputResult::exists;
}

void remove_pending_output(PendingOutput& out) {
  if (out.temp_name[0] != '\0') {
    // Marked, it goes with the descriptor; a name left unmarked goes now.
    calls().remove(out.temp_name);
    out.temp_name[0] = '\0';
  }
}

#else

// The output appears whole or not at all. The copy goes to a file that has no
// name yet (O_TMPFILE) in the output's directory, is flushed to the device,
// and only then gets its name with linkat(2) through /proc/self/fd, which
// never replaces an entry. A run that dies before that leaves nothing behind.
// Where the file system has no unnamed files, or /proc is not there to name
// one, a hidden temporary name stands in, removed again on every failure and
// on SIGINT, SIGTERM and SIGHUP; it is published with linkat(2), or with
// renameat2(RENAME_NOREPLACE) where links are not supported. The directory is
// opened once, and every step names files relative to it, so a directory
// renamed during the run cannot send a step elsewhere.
namespace {

constexpr mode_t new_file_mode = 0644;
constexpr int watched_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary, for the signal handler: set before the handler can see it,
// cleared only once the name is gone.
char signal_temp_name[sizeof PendingOutput::temp_name];
volatile sig_atomic_t signal_directory = -1;
volatile sig_atomic_t signal_temp_set = 0;

extern "C" void remove_temp_and_die(int signal_number) {
  // Straight to the system: only async-signal-safe calls belong here.
  if (signal_temp_set) ::unlinkat(signal_directory, signal_temp_name, 0);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// A signal that was ignored when the run began (nohup, a background job)
// stays ignored.
void watch_signals_for(const PendingOutput& out) {
  std::memcpy(signal_temp_name, out.temp_name, std::strlen(out.temp_name) + 1);
  signal_directory = out.directory_handle;
  signal_temp_set = 1;
  struct sigaction action {};
  action.sa_handler = remove_temp_and_die;
  sigemptyset(&action.sa_mask);
  for (int s : watched_signals) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

void forget_temp_name() { signal_temp_set = 0; }

int create_named_temp(PendingOutput& out) {
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::snprintf(out.temp_name, sizeof out.temp_name, ".zolk-%ld-%u.tmp", static_cast<long>(::getpid()),
                  attempt++);
    // Blocked while the name is being made, so a signal never leaves it behind.
    sigset_t block, saved;
    sigemptyset(&block);
    for (int s : watched_signals) sigaddset(&block, s);
    ::sigprocmask(SIG_BLOCK, &block, &saved);
    const int handle = calls().open_at(out.directory_handle, out.temp_name,
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode);
    if (handle >= 0) watch_signals_for(out);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (handle >= 0) return handle;
    if (errno != EEXIST) break;
  }
  out.temp_name[0] = '\0';
  return -1;
}

void descriptor_path(int handle, char (&path)[64]) {
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", handle);
}

// An unnamed file can be given a name only through /proc: it must be there
// and show this very file.
bool can_name_unnamed(int handle) {
  char path[64];
  descriptor_path(handle, path);
  struct stat through_proc, direct;
  return calls().stat_at(AT_FDCWD, path, &through_proc, 0) == 0 &&
         calls().stat_at(handle, "", &direct, AT_EMPTY_PATH) == 0 && through_proc.st_dev == direct.st_dev &&
         through_proc.st_ino == direct.st_ino;
}

int create_unnamed(const PendingOutput& out) {
  const int handle = calls().open_at(out.directory_handle, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode);
  if (handle < 0) return -1;
  if (can_name_unnamed(handle)) return handle;
  calls().close(handle);
  errno = EOPNOTSUPP;
  return -1;
}

const char* output_name(const PendingOutput& out) { return out.final_path + out.name_offset; }

OutputResult result_of_failed_link(const PendingOutput& out) {
  if (errno != EEXIST) return OutputResult::failed;
  // A directory there means the output cannot be written, as before.
  return entry_at(out.final_path) == EntryKind::directory ? OutputResult::failed : OutputResult::exists;
}

OutputResult link_named_temp(PendingOutput& out) {
  const int dir = out.directory_handle;
  if (calls().link_at(dir, out.temp_name, dir, output_name(out), 0) == 0) return OutputResult::done;
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK) {
    if (calls().rename_at(dir, out.temp_name, dir, output_name(out), RENAME_NOREPLACE) == 0) {
      forget_temp_name();
      out.temp_name[0] = '\0';
      return OutputResult::done;
    }
  }
  return result_of_failed_link(out);
}

OutputResult link_unnamed(const PendingOutput& out) {
  char path[64];
  descriptor_path(out.handle, path);
  if (calls().link_at(AT_FDCWD, path, out.directory_handle, output_name(out), AT_SYMLINK_FOLLOW) == 0) {
    return OutputResult::done;
  }
  return result_of_failed_link(out);
}

// The new name must survive a power cut too. A file system that cannot sync
// a directory at all (EINVAL) keeps its names by other means.
bool sync_directory(const PendingOutput& out) {
  return calls().sync(out.directory_handle) == 0 || errno == EINVAL;
}

EntryKind entry_at(const char* host_path) {
  struct stat st;
  if (calls().stat_at(AT_FDCWD, host_path, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::none;
  return S_ISDIR(st.st_mode) ? EntryKind::directory : EntryKind::other;
}

}  // namespace

OutputResult create_pending_output(const char* host_path, PendingOutput& out) {
  const OutputResult state = start_pending_output(host_path, out);
  if (state != OutputResult::done) return state;

  char directory[path_capacity];
  std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(out.name_offset), out.final_path);
  out.directory_handle =
      calls().open_at(AT_FDCWD, out.name_offset == 0 ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (out.directory_handle < 0) return OutputResult::failed;

  out.handle = create_unnamed(out);
  if (out.handle >= 0) return OutputResult::done;
  // Only a file system without unnamed files is worth the second way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return OutputResult::failed;
  out.handle = create_named_temp(out);
  return out.handle >= 0 ? OutputResult::done : OutputResult::failed;
}

OutputResult publish_pending_output(PendingOutput& out) {
  if (calls().sync(out.handle) != 0) return OutputResult::failed;
  const OutputResult result = out.temp_name[0] == '\0' ? link_unnamed(out) : link_named_temp(out);
  if (result != OutputResult::done) return result;
  if (!sync_directory(out)) {
    // Not known to be on the device: the name goes again.
    calls().unlink_at(out.directory_handle, output_name(out), 0);
    return OutputResult::failed;
  }
  return OutputResult::done;
}

void remove_pending_output(PendingOutput& out) {
  if (out.temp_name[0] != '\0') {
    calls().unlink_at(out.directory_handle, out.temp_name, 0);
    forget_temp_name();
    out.temp_name[0] = '\0';
  }
  if (out.directory_handle >= 0) {
    calls().close(out.directory_handle);
    out.directory_handle = -1;
  }
}

#endif

}  // namespace driver
