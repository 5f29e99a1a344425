// Preloaded into zolk by the tests to make system calls fail for real:
//   ZOLK_FAULT_READ_AFTER=N   the read after N good ones (descriptors >= 3) fails with EIO
//   ZOLK_FAULT_WRITE_AFTER=N  the same for writev, which every write of zolk goes through
//   ZOLK_FAULT_FSYNC=1        fsync fails with EIO
//   ZOLK_FAULT_NO_TMPFILE=1   the file system has no unnamed files (EOPNOTSUPP)
//   ZOLK_FAULT_NO_LINK=1      the file system has no hard links (EPERM)
// zolk opens and links by directory descriptor (openat, linkat); the path
// calls are caught too, for whatever still uses them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

long setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : -1;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool countdown(const char* name, long& counter, bool& started) {
  if (!started) {
    counter = setting(name);
    started = true;
  }
  if (counter < 0) return false;
  if (counter == 0) return true;
  --counter;
  return false;
}

// The mode follows the flags only when a file may be created.
mode_t mode_argument(int flags, va_list args) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(args, int));
  return 0;
}

bool unnamed_refused(int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE && setting("ZOLK_FAULT_NO_TMPFILE") == 1) {
    errno = EOPNOTSUPP;
    return true;
  }
  return false;
}

int open_with(const char* symbol, const char* path, int flags, va_list args) {
  const mode_t mode = mode_argument(flags, args);
  if (unnamed_refused(flags)) return -1;
  return next<int (*)(const char*, int, mode_t)>(symbol)(path, flags, mode);
}

int openat_with(const char* symbol, int directory, const char* path, int flags, va_list args) {
  const mode_t mode = mode_argument(flags, args);
  if (unnamed_refused(flags)) return -1;
  return next<int (*)(int, const char*, int, mode_t)>(symbol)(directory, path, flags, mode);
}

bool links_refused() {
  if (setting("ZOLK_FAULT_NO_LINK") == 1) {
    errno = EPERM;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t count) {
  static long counter;
  static bool started;
  if (fd >= 3 && countdown("ZOLK_FAULT_READ_AFTER", counter, started)) {
    errno = EIO;
    return -1;
  }
  return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, count);
}

ssize_t writev(int fd, const iovec* vectors, int count) {
  static long counter;
  static bool started;
  if (fd >= 3 && countdown("ZOLK_FAULT_WRITE_AFTER", counter, started)) {
    errno = EIO;
    return -1;
  }
  return next<ssize_t (*)(int, const iovec*, int)>("writev")(fd, vectors, count);
}

int fsync(int fd) {
  if (setting("ZOLK_FAULT_FSYNC") == 1) {
    errno = EIO;
    return -1;
  }
  return next<int (*)(int)>("fsync")(fd);
}

int link(const char* from, const char* to) {
  if (links_refused()) return -1;
  return next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  if (links_refused()) return -1;
  return next<int (*)(int, const char*, int, const char*, int)>("linkat")(from_directory, from, to_directory, to,
                                                                         flags);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int handle = openat_with("openat", directory, path, flags, args);
  va_end(args);
  return handle;
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int handle = openat_with("openat64", directory, path, flags, args);
  va_end(args);
  return handle;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int handle = open_with("open", path, flags, args);
  va_end(args);
  return handle;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int handle = open_with("open64", path, flags, args);
  va_end(args);
  return handle;
}

}  // extern "C"
