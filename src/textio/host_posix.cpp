#include "textio/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace textio {
namespace {

constexpr mode_t new_file_mode = 0644;
constexpr mode_t any_write_permission = S_IWUSR | S_IWGRP | S_IWOTH;

long host_read(int handle, void* bytes, std::size_t count) { return ::read(handle, bytes, count); }

long host_write(int handle, const void* bytes, std::size_t count) {
  return ::write(handle, bytes, count);
}

int host_close(int handle) { return ::close(handle); }

// Opened without O_NONBLOCK a FIFO would wait for its other end; once open,
// reads and writes block as usual.
bool make_blocking(int handle) {
  const int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int open_flags_common() { return O_CLOEXEC | O_NOCTTY | O_NONBLOCK; }

}  // namespace

const SystemLayer& host_system_layer() {
  static const SystemLayer layer{host_read, host_write, host_close};
  return layer;
}

int open_existing_for_reading(const char* path) {
  const int handle = ::open(path, O_RDONLY | open_flags_common());
  if (handle < 0) return -1;
  struct stat st;
  if (::fstat(handle, &st) != 0 || S_ISDIR(st.st_mode) || !make_blocking(handle)) {
    ::close(handle);
    return -1;
  }
  return handle;
}

int open_emptied_for_writing(const char* path) {
  for (;;) {
    int handle = ::open(path, O_WRONLY | open_flags_common());
    if (handle >= 0) {
      // A file without any write permission is read-only, also to root,
      // who could otherwise open and empty it.
      struct stat st;
      const bool usable = ::fstat(handle, &st) == 0 &&
                          (!S_ISREG(st.st_mode) ||
                           ((st.st_mode & any_write_permission) != 0 && ::ftruncate(handle, 0) == 0)) &&
                          make_blocking(handle);
      if (usable) return handle;
      ::close(handle);
      return -1;
    }
    if (errno != ENOENT) return -1;
    handle = ::open(path, O_WRONLY | O_CREAT | O_EXCL | open_flags_common(), new_file_mode);
    if (handle >= 0) {
      if (make_blocking(handle)) return handle;
      ::close(handle);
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
