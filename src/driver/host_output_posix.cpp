#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/host.h"

// The output appears whole or not at all. The copy goes to a file that has no
// name yet (O_TMPFILE) in the output's directory, is flushed to the device,
// and only then gets its name with linkat(2), which never replaces an entry.
// A run that dies before that leaves nothing behind. Where the file system
// has no unnamed files, a hidden temporary name stands in, removed again on
// every failure and on SIGINT, SIGTERM and SIGHUP; it is published with
// link(2), or renameat2(RENAME_NOREPLACE) where links are not supported.
namespace driver {
namespace {

constexpr mode_t new_file_mode = 0644;

// The temporary name, for the signal handler. Written before the handler
// can see it, cleared before the name goes away.
char signal_temp_path[sizeof PendingOutput::temp_path];
volatile sig_atomic_t signal_temp_path_set = 0;

extern "C" void remove_temp_and_die(int signal_number) {
  if (signal_temp_path_set) ::unlink(signal_temp_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void watch_signals_for(const char* temp_path) {
  std::memcpy(signal_temp_path, temp_path, std::strlen(temp_path) + 1);
  signal_temp_path_set = 1;
  struct sigaction action {};
  action.sa_handler = remove_temp_and_die;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

void forget_temp_name() { signal_temp_path_set = 0; }

// The directory part of `path` (up to its last "/"), or "." when it has none.
void directory_of(const char* path, char* directory, std::size_t capacity) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(directory, capacity, ".");
  } else if (slash == path) {
    std::snprintf(directory, capacity, "/");
  } else {
    std::snprintf(directory, capacity, "%.*s", static_cast<int>(slash - path), path);
  }
}

int create_named_temp(PendingOutput& out) {
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::snprintf(out.temp_path, sizeof out.temp_path, "%s/.zolk-%ld-%u.tmp", out.directory,
                  static_cast<long>(::getpid()), attempt++);
    // Blocked while the name is being made, so a signal never leaves it behind.
    sigset_t block, saved;
    sigemptyset(&block);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, s);
    ::sigprocmask(SIG_BLOCK, &block, &saved);
    const int handle =
        ::open(out.temp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode);
    if (handle >= 0) watch_signals_for(out.temp_path);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  return -1;
}

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Flushed writes must be on the device before the name points at them; the
// directory, so that the new name survives a power cut too.
bool sync_directory(const char* directory) {
  const int handle = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return false;
  const bool ok = ::fsync(handle) == 0;
  ::close(handle);
  return ok;
}

OutputResult result_of_failed_link(const PendingOutput& out) {
  if (errno != EEXIST) return OutputResult::failed;
  // A directory there means the output cannot be written, as before.
  return is_directory(out.final_path) ? OutputResult::failed : OutputResult::exists;
}

OutputResult link_named_temp(PendingOutput& out) {
  if (::link(out.temp_path, out.final_path) == 0) return OutputResult::done;
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK) {
    if (::renameat2(AT_FDCWD, out.temp_path, AT_FDCWD, out.final_path, RENAME_NOREPLACE) == 0) {
      forget_temp_name();
      out.temp_path[0] = '\0';
      return OutputResult::done;
    }
  }
  return result_of_failed_link(out);
}

}  // namespace

OutputResult create_pending_output(const char* host_path, PendingOutput& out, bool unnamed_allowed) {
  out.handle = -1;
  out.temp_path[0] = '\0';
  std::snprintf(out.final_path, sizeof out.final_path, "%s", host_path);
  directory_of(host_path, out.directory, sizeof out.directory);

  // Whatever stands at the output path, even a dangling link or a file that
  // cannot be read, is never replaced; a directory cannot be written.
  struct stat st;
  if (::lstat(host_path, &st) == 0) {
    return S_ISDIR(st.st_mode) ? OutputResult::failed : OutputResult::exists;
  }

  if (unnamed_allowed) {
    out.handle = ::open(out.directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode);
    if (out.handle >= 0) return OutputResult::done;
    // Only a file system without unnamed files is worth the second way.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return OutputResult::failed;
  }
  out.handle = create_named_temp(out);
  return out.handle >= 0 ? OutputResult::done : OutputResult::failed;
}

OutputResult publish_pending_output(PendingOutput& out) {
  if (::fsync(out.handle) != 0) return OutputResult::failed;
  OutputResult result;
  if (out.temp_path[0] == '\0') {
    char descriptor_path[64];
    std::snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", out.handle);
    result = ::linkat(AT_FDCWD, descriptor_path, AT_FDCWD, out.final_path, AT_SYMLINK_FOLLOW) == 0
                 ? OutputResult::done
                 : result_of_failed_link(out);
  } else {
    result = link_named_temp(out);
  }
  if (result == OutputResult::done) sync_directory(out.directory);
  return result;
}

void remove_pending_output(PendingOutput& out) {
  if (out.temp_path[0] != '\0') {
    forget_temp_name();
    ::unlink(out.temp_path);
    out.temp_path[0] = '\0';
  }
}

}  // namespace driver
