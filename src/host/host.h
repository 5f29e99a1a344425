// The host: every file, directory and console call of the program that can
// fail goes through this one table, so that a test can put a table of its own
// in its place and make any of them fail. Each entry answers as its namesake
// does: on POSIX -1 and errno on failure; on Windows the runtime's -1 and
// errno, or the system's failure value and GetLastError. Signal set-up and
// the locale and converter calls stay outside: they are not the program's
// files, and nothing of a run's outcome rests on them.
#pragma once

#include <cerrno>
#include <cstddef>

#if defined(_WIN32)
struct _stat64;
#else
struct stat;
#endif

namespace host {

/// Bytes that stand somewhere else: one range of a gathered write.
struct ByteRange {
  const char* bytes;
  std::size_t length;
};

/// The most ranges one gathered write takes.
inline constexpr std::size_t range_slots = 64;

// The table, in one list: each entry gives what the call returns, its name,
// its parameters, the names it hands on, and what it returns when it fails.
// The struct, each host's own table and the tests' faulting one are all made
// from it, by name, so that adding a call is one entry here and its body in
// each host's file.
#define ZOLK_HOST_COMMON_CALLS(X)                                                                                      \
  /* read(2). */                                                                                                       \
  X(long, read, (int handle, void* bytes, std::size_t count), (handle, bytes, count), -1)                              \
  /* writev(2) over at most `range_slots` ranges; every write of the program. */                                       \
  X(long, write_gathered, (int handle, const host::ByteRange* ranges, std::size_t count), (handle, ranges, count), -1) \
  /* close(2). */                                                                                                      \
  X(int, close, (int handle), (handle), -1)                                                                            \
  /* fsync(2); _commit on Windows. */                                                                                  \
  X(int, sync, (int handle), (handle), -1)                                                                             \
  /* isatty(3); on Windows whether the handle is a console (GetConsoleMode). */                                        \
  X(bool, is_terminal, (int handle), (handle), false)                                                                  \
  /* getcwd(3): the current directory's path into `path`, or nullptr. */                                               \
  X(char*, working_directory, (char* path, std::size_t size), (path, size), nullptr)                                   \
  /* ioctl(2) TIOCGWINSZ: the terminal's columns; on Windows the console window's width */                             \
  /* (GetConsoleScreenBufferInfo). */                                                                                  \
  X(int, terminal_width, (int handle), (handle), -1)

#if defined(_WIN32)
#define ZOLK_HOST_CALLS(X)                                                                                             \
  ZOLK_HOST_COMMON_CALLS(X)                                                                                            \
  /* _open, always in binary mode and not inherited. */                                                                \
  X(int, open, (const char* path, int flags, int mode), (path, flags, mode), -1)                                       \
  /* _fstat64. */                                                                                                      \
  X(int, status, (int handle, struct _stat64* status), (handle, status), -1)                                           \
  /* _chsize_s: 0, or the error number. */                                                                             \
  X(int, truncate, (int handle, long long length), (handle, length), errno)                                            \
  /* GetFileAttributesA: the attributes, or INVALID_FILE_ATTRIBUTES. */                                                \
  X(unsigned long, attributes, (const char* path), (path), INVALID_FILE_ATTRIBUTES)                                    \
  /* CreateFileA with CREATE_NEW for writing, shared for reading and deleting, */                                      \
  /* as a runtime descriptor; -1 and GetLastError on failure. */                                                       \
  X(int, create_new, (const char* path), (path), -1)                                                                   \
  /* SetFileInformationByHandle with FileDispositionInfo: whether the file */                                          \
  /* goes when its last handle closes. */                                                                              \
  X(bool, mark_for_deletion, (int handle, bool marked), (handle, marked), false)                                       \
  /* CreateFileA with OPEN_EXISTING for writing and deleting, shared with nobody, of a file */                        \
  /* that is neither a folder nor a reparse point, as a runtime descriptor; -1 and */                                 \
  /* GetLastError on failure: a sharing violation while any other handle is open. */                                  \
  X(int, open_unshared, (const char* path), (path), -1)                                                                \
  /* FindFirstFileA of `pattern`: a search, its first entry's name into `name`; nullptr */                            \
  /* and GetLastError on failure (ERROR_FILE_NOT_FOUND when nothing matches). */                                      \
  X(void*, find_first, (const char* pattern, char* name, std::size_t size), (pattern, name, size), nullptr)           \
  /* FindNextFileA: the next entry's name into `name`; false and ERROR_NO_MORE_FILES at the end. */                   \
  X(bool, find_next, (void* search, char* name, std::size_t size), (search, name, size), false)                       \
  /* FindClose. */                                                                                                     \
  X(bool, find_close, (void* search), (search), false)                                                                 \
  /* MoveFileExA with MOVEFILE_WRITE_THROUGH, never over an existing file. */                                          \
  X(bool, move, (const char* from, const char* to), (from, to), false)                                                 \
  /* DeleteFileA. */                                                                                                   \
  X(bool, remove, (const char* path), (path), false)                                                                   \
  /* WriteConsoleW: the UTF-16 units written, or -1. */                                                                \
  X(long, write_console, (int handle, const wchar_t* units, std::size_t count), (handle, units, count), -1)            \
  /* GetFileInformationByHandle: the file's size and its last-write time, in 100-nanosecond units. */                  \
  X(bool, size_and_write_time, (int handle, long long* size, long long* written), (handle, size, written), false)      \
  /* GetFullPathNameA: the length of the whole path written to `path`; 0 on failure, */                                \
  /* or the room it needs when `size` is too small. */                                                                 \
  X(unsigned long, full_path, (const char* name, char* path, std::size_t size), (name, path, size), 0)                 \
  /* GetFileInformationByHandle of both: whether `path`, on the volume of `handle`, names its file. */                 \
  X(bool, same_file, (int handle, const char* path), (handle, path), false)
#else
#define ZOLK_HOST_CALLS(X)                                                                                             \
  ZOLK_HOST_COMMON_CALLS(X)                                                                                            \
  /* openat(2). */                                                                                                     \
  X(int, open_at, (int directory, const char* path, int flags, unsigned mode), (directory, path, flags, mode), -1)     \
  /* fstatat(2). */                                                                                                    \
  X(int, stat_at, (int directory, const char* path, struct stat* status, int flags),                                   \
    (directory, path, status, flags), -1)                                                                              \
  /* linkat(2). */                                                                                                     \
  X(int, link_at, (int from_directory, const char* from, int to_directory, const char* to, int flags),                 \
    (from_directory, from, to_directory, to, flags), -1)                                                               \
  /* renameat2(2). */                                                                                                  \
  X(int, rename_at, (int from_directory, const char* from, int to_directory, const char* to, unsigned flags),          \
    (from_directory, from, to_directory, to, flags), -1)                                                               \
  /* unlinkat(2). */                                                                                                   \
  X(int, unlink_at, (int directory, const char* path, int flags), (directory, path, flags), -1)                        \
  /* getdents64(2): directory entries into `entries`, 0 at the end. */                                                 \
  X(long, read_directory, (int handle, void* entries, std::size_t size), (handle, entries, size), -1)                  \
  /* fcntl(2) with an integer argument. */                                                                             \
  X(int, control, (int handle, int command, int argument), (handle, command, argument), -1)                            \
  /* ftruncate(2). */                                                                                                  \
  X(int, truncate, (int handle, long long length), (handle, length), -1)                                               \
  /* fcntl(2) with F_OFD_SETLK over the whole file: a write lock when `exclusive`, */                                  \
  /* else a read lock; never waits. */                                                                                 \
  X(int, lock, (int handle, bool exclusive), (handle, exclusive), -1)                                                  \
  /* statx(2) of the descriptor: the STATX_ATTR_ attributes the file system knows of it set. */                        \
  X(int, file_attributes, (int handle, unsigned long long* attributes), (handle, attributes), -1)                     \
  /* fstatfs(2): the file system's type (f_type) into `type`. */                                                       \
  X(int, file_system_type, (int handle, long long* type), (handle, type), -1)                                          \
  /* ioctl(2) FS_IOC_GETFLAGS: the file's FS_*_FL flags into `flags`. */                                               \
  X(int, file_flags, (int handle, int* flags), (handle, flags), -1)                                                    \
  /* clock_gettime(2) of CLOCK_REALTIME, the clock of files' times. */                                                \
  X(int, clock_now, (long long* seconds, long* nanoseconds), (seconds, nanoseconds), -1)                               \
  /* uname(2): the kernel's release ("6.13.0-...") into `release`, cut to `size` less one. */                         \
  X(int, kernel_release, (char* release, std::size_t size), (release, size), -1)                                       \
  /* inotify_init1(2) with IN_NONBLOCK and IN_CLOEXEC: a watch's descriptor, read with `read`. */                     \
  X(int, watch_open, (), (), -1)                                                                                       \
  /* inotify_add_watch(2). */                                                                                          \
  X(int, watch_add, (int handle, const char* path, unsigned events), (handle, path, events), -1)                     \
  /* inotify_rm_watch(2). */                                                                                           \
  X(int, watch_remove, (int handle, int watched), (handle, watched), -1)
#endif

struct Calls {
#define ZOLK_HOST_CALL_FIELD(result, name, parameters, arguments, failure) result(*name) parameters;
  ZOLK_HOST_CALLS(ZOLK_HOST_CALL_FIELD)
#undef ZOLK_HOST_CALL_FIELD
};

/// The directory descriptor that names the current directory (AT_FDCWD); on
/// Windows, where names are whole paths, any value.
#if defined(_WIN32)
inline constexpr int current_directory = -1;
#else
inline constexpr int current_directory = -100;
#endif

/// Makes `call` again for as long as a signal interrupts it (EINTR): for the
/// calls that may simply be made again, having done nothing.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

/// The error of the call that failed last: errno on POSIX, GetLastError on
/// Windows, where the runtime's calls set it too.
int last_error();

#if defined(_WIN32)
/// Sets the runtime's descriptor to binary mode (_setmode), so that it adds
/// no CR of its own; nothing to fail on a descriptor that is open.
void use_binary_mode(int handle);
#endif

/// Whether `error` (as `last_error` gives it) says that the reader of a pipe
/// went away.
bool is_closed_pipe(int error);

/// The host's own calls.
const Calls& system_calls();

/// The calls in force: the host's own unless a test put others in place.
const Calls& calls();

/// Routes every call through `replacement` from now on.
void set_calls(const Calls& replacement);

/// Whether the host compares the names of its environment without case
/// (Windows), so that "zolkopt" names "ZOLKOPT" too.
#if defined(_WIN32)
inline constexpr bool environment_names_ignore_case = true;
#else
inline constexpr bool environment_names_ignore_case = false;
#endif

}  // namespace host
