#include "textio/host_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace textio {
namespace {

constexpr mode_t new_file_mode = 0644;
constexpr mode_t any_write_permission = S_IWUSR | S_IWGRP | S_IWOTH;

long host_read(int handle, void* bytes, std::size_t count) { return ::read(handle, bytes, count); }

long host_write(int handle, const void* bytes, std::size_t count) { return ::write(handle, bytes, count); }

int host_close(int handle) { return ::close(handle); }

int host_sync(int handle) { return ::fsync(handle); }

int host_open_at(int directory, const char* path, int flags, unsigned mode) {
  return ::openat(directory, path, flags, static_cast<mode_t>(mode));
}

int host_stat_at(int directory, const char* path, struct stat* status, int flags) {
  return ::fstatat(directory, path, status, flags);
}

int host_link_at(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  return ::linkat(from_directory, from, to_directory, to, flags);
}

int host_rename_at(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) {
  return ::renameat2(from_directory, from, to_directory, to, flags);
}

int host_unlink_at(int directory, const char* path, int flags) { return ::unlinkat(directory, path, flags); }

int descriptor_status(int handle, struct stat& st) { return system_layer().stat_at(handle, "", &st, AT_EMPTY_PATH); }

// Opened without O_NONBLOCK a FIFO would wait for its other end; once open,
// reads and writes block as usual.
bool make_blocking(int handle) {
  const int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int open_flags_common() { return O_CLOEXEC | O_NOCTTY | O_NONBLOCK; }

int open_path(const char* path, int flags, mode_t mode = 0) {
  return system_layer().open_at(AT_FDCWD, path, flags, mode);
}

}  // namespace

const SystemLayer& host_system_layer() {
  static const SystemLayer layer{host_read,    host_write,     host_close,     host_sync,     host_open_at,
                                 host_stat_at, host_link_at,   host_rename_at, host_unlink_at};
  return layer;
}

void start_streams() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (::fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor, which is `handle` itself.
    const int null = ::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != handle) ::close(null);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int open_existing_for_reading(const char* path) {
  const int handle = open_path(path, O_RDONLY | open_flags_common());
  if (handle < 0) return -1;
  struct stat st;
  if (descriptor_status(handle, st) != 0 || !S_ISREG(st.st_mode) || !make_blocking(handle)) {
    system_layer().close(handle);
    return -1;
  }
  return handle;
}

int open_emptied_for_writing(const char* path) {
  for (;;) {
    int handle = open_path(path, O_WRONLY | open_flags_common());
    if (handle >= 0) {
      // A file without any write permission is read-only, also to root,
      // who could otherwise open and empty it.
      struct stat st;
      const bool usable = descriptor_status(handle, st) == 0 &&
                          (!S_ISREG(st.st_mode) ||
                           ((st.st_mode & any_write_permission) != 0 && ::ftruncate(handle, 0) == 0)) &&
                          make_blocking(handle);
      if (usable) return handle;
      system_layer().close(handle);
      return -1;
    }
    if (errno != ENOENT) return -1;
    handle = open_path(path, O_WRONLY | O_CREAT | O_EXCL | open_flags_common(), new_file_mode);
    if (handle >= 0) {
      if (make_blocking(handle)) return handle;
      system_layer().close(handle);
      return -1;
    }
    // Made by someone else between the two calls: treat it as existing.
    if (errno != EEXIST) return -1;
  }
}

bool prepare_standard_handle(int handle) {
  struct stat st;
  return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace textio
