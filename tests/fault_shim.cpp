// Preloaded into the real zolk by the tests that need the program itself, a
// signal or a file-size limit, where the faulting host of the in-process
// tests cannot reach:
//   ZOLK_FAULT_NO_TMPFILE=1    the file system has no unnamed files (EOPNOTSUPP),
//                              so the named temporary stands in
//   ZOLK_FAULT_SIGNAL=N        the process raises signal N to itself, once ...
//   ZOLK_FAULT_SIGNAL_AT=create ... as soon as a file is created under a name
//                              (the named temporary), or
//   ZOLK_FAULT_SIGNAL_AT=read  ... before the first read of a regular file
//                              (the manual, with the copy under way), or
//   ZOLK_FAULT_SIGNAL_AT=link  ... as the copy is given its name (a link or a
//                              rename), or
//   ZOLK_FAULT_SIGNAL_AT=sync  ... as a directory is synced after that
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Raises the signal the test asked for, the first time the run gets to
// `place`.
void signal_at(const char* place) {
  static bool raised = false;
  const char* at = std::getenv("ZOLK_FAULT_SIGNAL_AT");
  const char* number = std::getenv("ZOLK_FAULT_SIGNAL");
  if (raised || at == nullptr || number == nullptr || std::strcmp(at, place) != 0) return;
  raised = true;
  ::raise(std::atoi(number));
}

int openat_with(const char* symbol, int directory, const char* path, int flags, va_list args) {
  const mode_t mode = mode_argument(flags, args);
  if (unnamed_refused(flags)) return -1;
  const int handle = reinterpret_cast<int (*)(int, const char*, int, mode_t)>(dlsym(RTLD_NEXT, symbol))(
      directory, path, flags, mode);
  if (handle >= 0 && (flags & O_CREAT) != 0) signal_at("create");
  return handle;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  signal_at("link");
  return next<int (*)(int, const char*, int, const char*, int)>("linkat")(from_directory, from, to_directory, to,
                                                                         flags);
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) {
  signal_at("link");
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_directory, from, to_directory,
                                                                                  to, flags);
}

ssize_t read(int fd, void* bytes, size_t count) {
  struct stat st;
  if (fd > 2 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) signal_at("read");
  return next<ssize_t (*)(int, void*, size_t)>("read")(fd, bytes, count);
}

int fsync(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) signal_at("sync");
  return next<int (*)(int)>("fsync")(fd);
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

}  // extern "C"
