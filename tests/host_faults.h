// The one faulting host of the tests: a table of calls to put in the host's
// place, in which every call goes to the host's own unless a fault says it
// fails. The in-process tests install it with the fixture of
// "faulty_host.h"; the test program that fails every call of a whole run in
// turn installs it in a zolk of its own.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace test_support {

/// The calls of the host's table, by name.
enum class Call {
  read,
  write_gathered,
  close,
  sync,
  is_terminal,
  working_directory,
#if defined(_WIN32)
  open,
  status,
  truncate,
  attributes,
  create_new,
  mark_for_deletion,
  move,
  remove,
  write_console,
  full_path,
#else
  open_at,
  stat_at,
  link_at,
  rename_at,
  unlink_at,
  read_directory,
  control,
  truncate,
#endif
};

/// The names of the calls, in the order of `Call`.
inline const char* const call_names[] = {
    "read", "write_gathered", "close", "sync", "is_terminal", "working_directory",
#if defined(_WIN32)
    "open", "status", "truncate", "attributes", "create_new", "mark_for_deletion", "move", "remove", "write_console",
    "full_path",
#else
    "open_at", "stat_at", "link_at", "rename_at", "unlink_at", "read_directory", "control", "truncate",
#endif
};

/// What a fault may look at to decide whether a call is one it fails.
struct CallInfo {
  Call call;
  int handle = -1;          // the descriptor the call is on, or -1
  std::string path;         // the path it names (the first for a link or a move), or empty
  int flags = 0;            // open_at's flags, stat_at's flags
};

/// One way for calls to fail: the calls of `call` that `applies` accepts
/// (all when it is empty) succeed `skip` times, then each fails with `error`
/// (errno; on Windows errno for the runtime's calls, GetLastError for the
/// system's). With `short_first`, the first failing gathered write still
/// takes one byte; with `after_work`, the call does its work first.
struct Fault {
  Call call;
  int error = 0;
  int skip = 0;
  std::function<bool(const CallInfo&)> applies;
  bool short_first = false;
  bool after_work = false;  // the call is made, and fails only then, as a signal may cut one short
};

/// Every call of a run by its number: the calls are counted from 1, each is
/// written to `log` when there is one, and the call numbered `fail_at` fails
/// with `error`, whatever its kind.
struct CallCount {
  long count = 0;
  long fail_at = 0;
  Fault fault{};
  std::FILE* log = nullptr;
};

namespace faulty_detail {

inline std::vector<Fault>& faults() {
  static std::vector<Fault> list;
  return list;
}

inline CallCount& call_count() {
  static CallCount counted;
  return counted;
}

// The fault that fails this call, after counting it; nullptr when it goes
// through.
inline Fault* failing(const CallInfo& info) {
  CallCount& counted = call_count();
  ++counted.count;
  if (counted.log != nullptr) {
    std::fprintf(counted.log, "%ld %s %d %d %s\n", counted.count, call_names[static_cast<int>(info.call)],
                 info.handle, info.flags, info.path.c_str());
    std::fflush(counted.log);
  }
  if (counted.count == counted.fail_at) {
    counted.fault.call = info.call;
    return &counted.fault;
  }
  for (Fault& f : faults()) {
    if (f.call != info.call || (f.applies && !f.applies(info))) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    return &f;
  }
  return nullptr;
}

inline const host::Calls& real() { return host::system_calls(); }

// The error as errno and, on Windows, as the system's own code for it.
inline void set_error(int error) {
#if defined(_WIN32)
  DWORD code = ERROR_GEN_FAILURE;
  if (error == ENOSPC) code = ERROR_DISK_FULL;
  if (error == EACCES) code = ERROR_ACCESS_DENIED;
  if (error == ENOMEM) code = ERROR_NOT_ENOUGH_MEMORY;
  if (error == EBADF) code = ERROR_INVALID_HANDLE;
  ::SetLastError(code);
#endif
  errno = error;
}

// A call that fails with the fault's error when one applies, and otherwise
// gives what the host's own call gives.
#define ZOLK_FAULTY(failure, real_call, ...) \
  if (Fault* f = failing(__VA_ARGS__)) {       \
    if (f->after_work) (void)(real_call);      \
    set_error(f->error);                       \
    return failure;                            \
  }

inline long read(int handle, void* bytes, std::size_t count) {
  ZOLK_FAULTY(-1, real().read(handle, bytes, count), {Call::read, handle});
  return real().read(handle, bytes, count);
}

inline long write_gathered(int handle, const host::ByteRange* ranges, std::size_t count) {
  if (Fault* f = failing({Call::write_gathered, handle})) {
    if (f->short_first && count > 0 && ranges[0].length > 1) {
      f->short_first = false;
      const host::ByteRange first_byte{ranges[0].bytes, 1};
      return real().write_gathered(handle, &first_byte, 1);
    }
    set_error(f->error);
    return -1;
  }
  return real().write_gathered(handle, ranges, count);
}

inline int close(int handle) {
  ZOLK_FAULTY(-1, real().close(handle), {Call::close, handle});
  return real().close(handle);
}

inline int sync(int handle) {
  ZOLK_FAULTY(-1, real().sync(handle), {Call::sync, handle});
  return real().sync(handle);
}

inline char* working_directory(char* path, std::size_t size) {
  ZOLK_FAULTY(nullptr, real().working_directory(path, size), {Call::working_directory});
  return real().working_directory(path, size);
}

inline bool is_terminal(int handle) {
  ZOLK_FAULTY(false, real().is_terminal(handle), {Call::is_terminal, handle});
  return real().is_terminal(handle);
}

#if defined(_WIN32)
inline int open(const char* path, int flags, int mode) {
  ZOLK_FAULTY(-1, real().open(path, flags, mode), {Call::open, -1, path, flags});
  return real().open(path, flags, mode);
}
inline int status(int handle, struct _stat64* st) {
  ZOLK_FAULTY(-1, real().status(handle, st), {Call::status, handle});
  return real().status(handle, st);
}
inline int truncate(int handle, long long length) {
  if (Fault* f = failing({Call::truncate, handle})) return f->error;
  return real().truncate(handle, length);
}
inline unsigned long attributes(const char* path) {
  ZOLK_FAULTY(INVALID_FILE_ATTRIBUTES, real().attributes(path), {Call::attributes, -1, path});
  return real().attributes(path);
}
inline int create_new(const char* path) {
  ZOLK_FAULTY(-1, real().create_new(path), {Call::create_new, -1, path});
  return real().create_new(path);
}
inline bool mark_for_deletion(int handle, bool marked) {
  ZOLK_FAULTY(false, real().mark_for_deletion(handle, marked), {Call::mark_for_deletion, handle});
  return real().mark_for_deletion(handle, marked);
}
inline bool move(const char* from, const char* to) {
  ZOLK_FAULTY(false, real().move(from, to), {Call::move, -1, from});
  return real().move(from, to);
}
inline bool remove(const char* path) {
  ZOLK_FAULTY(false, real().remove(path), {Call::remove, -1, path});
  return real().remove(path);
}
inline long write_console(int handle, const wchar_t* units, std::size_t count) {
  ZOLK_FAULTY(-1, real().write_console(handle, units, count), {Call::write_console, handle});
  return real().write_console(handle, units, count);
}
inline unsigned long full_path(const char* name, char* path, std::size_t size) {
  ZOLK_FAULTY(0, real().full_path(name, path, size), {Call::full_path, -1, name});
  return real().full_path(name, path, size);
}

inline const host::Calls table{read,       write_gathered, close,      sync,          is_terminal,
                               working_directory, open,   status,     truncate,      attributes,
                               create_new, mark_for_deletion, move,   remove,        write_console,
                               full_path};
#else
inline int open_at(int directory, const char* path, int flags, unsigned mode) {
  ZOLK_FAULTY(-1, real().open_at(directory, path, flags, mode), {Call::open_at, directory, path, flags});
  return real().open_at(directory, path, flags, mode);
}
inline int stat_at(int directory, const char* path, struct stat* st, int flags) {
  ZOLK_FAULTY(-1, real().stat_at(directory, path, st, flags), {Call::stat_at, directory, path, flags});
  return real().stat_at(directory, path, st, flags);
}
inline int link_at(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  ZOLK_FAULTY(-1, real().link_at(from_directory, from, to_directory, to, flags), {Call::link_at, from_directory, from, flags});
  return real().link_at(from_directory, from, to_directory, to, flags);
}
inline int rename_at(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) {
  ZOLK_FAULTY(-1, real().rename_at(from_directory, from, to_directory, to, flags), {Call::rename_at, from_directory, from});
  return real().rename_at(from_directory, from, to_directory, to, flags);
}
inline int unlink_at(int directory, const char* path, int flags) {
  ZOLK_FAULTY(-1, real().unlink_at(directory, path, flags), {Call::unlink_at, directory, path, flags});
  return real().unlink_at(directory, path, flags);
}
inline long read_directory(int handle, void* entries, std::size_t size) {
  ZOLK_FAULTY(-1, real().read_directory(handle, entries, size), {Call::read_directory, handle});
  return real().read_directory(handle, entries, size);
}
inline int control(int handle, int command, int argument) {
  ZOLK_FAULTY(-1, real().control(handle, command, argument), {Call::control, handle, {}, command});
  return real().control(handle, command, argument);
}
inline int truncate(int handle, long long length) {
  ZOLK_FAULTY(-1, real().truncate(handle, length), {Call::truncate, handle});
  return real().truncate(handle, length);
}

inline const host::Calls table{read,      write_gathered, close,     sync,           is_terminal, working_directory,
                               open_at,   stat_at,        link_at,   rename_at,      unlink_at,   read_directory,
                               control,   truncate};
#endif

#undef ZOLK_FAULTY

}  // namespace faulty_detail

}  // namespace test_support
