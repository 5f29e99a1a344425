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

struct Calls {
  /// read(2).
  long (*read)(int handle, void* bytes, std::size_t count);
  /// writev(2) over at most `range_slots` ranges; every write of the program.
  long (*write_gathered)(int handle, const ByteRange* ranges, std::size_t count);
  /// close(2).
  int (*close)(int handle);
  /// fsync(2); _commit on Windows.
  int (*sync)(int handle);
  /// isatty(3); on Windows whether the handle is a console (GetConsoleMode).
  bool (*is_terminal)(int handle);
  /// getcwd(3): the current directory's path into `path`, or nullptr.
  char* (*working_directory)(char* path, std::size_t size);
#if defined(_WIN32)
  /// _open, always in binary mode and not inherited.
  int (*open)(const char* path, int flags, int mode);
  /// _fstat64.
  int (*status)(int handle, struct _stat64* status);
  /// _chsize_s: 0, or the error number.
  int (*truncate)(int handle, long long length);
  /// GetFileAttributesA: the attributes, or INVALID_FILE_ATTRIBUTES.
  unsigned long (*attributes)(const char* path);
  /// CreateFileA with CREATE_NEW for writing, shared for reading and
  /// deleting, as a runtime descriptor; -1 and GetLastError on failure.
  int (*create_new)(const char* path);
  /// SetFileInformationByHandle with FileDispositionInfo: whether the file
  /// goes when its last handle closes.
  bool (*mark_for_deletion)(int handle, bool marked);
  /// MoveFileExA with MOVEFILE_WRITE_THROUGH, never over an existing file.
  bool (*move)(const char* from, const char* to);
  /// DeleteFileA.
  bool (*remove)(const char* path);
  /// WriteConsoleW: the UTF-16 units written, or -1.
  long (*write_console)(int handle, const wchar_t* units, std::size_t count);
#else
  /// openat(2).
  int (*open_at)(int directory, const char* path, int flags, unsigned mode);
  /// fstatat(2).
  int (*stat_at)(int directory, const char* path, struct stat* status, int flags);
  /// linkat(2).
  int (*link_at)(int from_directory, const char* from, int to_directory, const char* to, int flags);
  /// renameat2(2).
  int (*rename_at)(int from_directory, const char* from, int to_directory, const char* to, unsigned flags);
  /// unlinkat(2).
  int (*unlink_at)(int directory, const char* path, int flags);
  /// getdents64(2): directory entries into `entries`, 0 at the end.
  long (*read_directory)(int handle, void* entries, std::size_t size);
  /// fcntl(2) with an integer argument.
  int (*control)(int handle, int command, int argument);
  /// ftruncate(2).
  int (*truncate)(int handle, long long length);
#endif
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
