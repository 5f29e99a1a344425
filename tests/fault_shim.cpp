// Preloaded into the real zolk by the tests that need the program itself, a
// signal or a file-size limit, where the faulting host of the in-process
// tests cannot reach:
//   ZOLK_FAULT_NO_TMPFILE=1   the file system has no unnamed files (EOPNOTSUPP),
//                             so the named temporary stands in
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

bool unnamed_refused(int flags) {
  const char* value = std::getenv("ZOLK_FAULT_NO_TMPFILE");
  if ((flags & O_TMPFILE) == O_TMPFILE && value != nullptr && std::atoi(value) == 1) {
    errno = EOPNOTSUPP;
    return true;
  }
  return false;
}

// The mode follows the flags only when a file may be created.
mode_t mode_argument(int flags, va_list args) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(args, int));
  return 0;
}

int openat_with(const char* symbol, int directory, const char* path, int flags, va_list args) {
  const mode_t mode = mode_argument(flags, args);
  if (unnamed_refused(flags)) return -1;
  return reinterpret_cast<int (*)(int, const char*, int, mode_t)>(dlsym(RTLD_NEXT, symbol))(directory, path, flags,
                                                                                          mode);
}

}  // namespace

extern "C" {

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

}  // extern "C"
