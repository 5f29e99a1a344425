// The one faulting host of the tests: a table of calls to put in the host's
// place, in which every call goes to the host's own unless a fault says it
// fails. The in-process tests install it with the fixture of
// "faulty_host.h"; the test program that fails every call of a whole run in
// turn installs it in a zolk of its own.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host.h"

namespace test_support {

/// The calls of the host's table, by name.
enum class Call {
#define ZOLK_CALL_ENUMERATOR(result, name, parameters, arguments, failure) name,
  ZOLK_HOST_CALLS(ZOLK_CALL_ENUMERATOR)
#undef ZOLK_CALL_ENUMERATOR
};

/// The names of the calls, in the order of `Call`.
inline const char* const call_names[] = {
#define ZOLK_CALL_NAME(result, name, parameters, arguments, failure) #name,
    ZOLK_HOST_CALLS(ZOLK_CALL_NAME)
#undef ZOLK_CALL_NAME
};

/// What a fault may look at to decide whether a call is one it fails.
struct CallInfo {
  Call call;
  int handle = -1;          // the descriptor the call is on, or -1
  std::string path;         // the path it names (the first for a link or a move), or empty
  int flags = 0;            // the argument `flags_argument` names, or 0
};

/// Which argument of a call `CallInfo::flags` shows: its flags, or
/// fcntl's command; -1 for a call with nothing of the kind.
template <Call call>
inline constexpr int flags_argument = -1;
#if defined(_WIN32)
template <> inline constexpr int flags_argument<Call::open> = 1;
#else
template <> inline constexpr int flags_argument<Call::open_at> = 2;
template <> inline constexpr int flags_argument<Call::stat_at> = 3;
template <> inline constexpr int flags_argument<Call::link_at> = 4;
template <> inline constexpr int flags_argument<Call::unlink_at> = 2;
template <> inline constexpr int flags_argument<Call::control> = 1;
#endif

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
/// with `error`, whatever its kind. On POSIX, the process stops itself
/// (SIGSTOP) just before the `pause_at`-th call of `pause_call`, so that a
/// test holds the run at that very moment and lets it go on with SIGCONT,
/// with no time to guess.
struct CallCount {
  long count = 0;
  long fail_at = 0;
  Fault fault{};
  std::FILE* log = nullptr;
  Call pause_call{};
  long pause_at = 0;
  long pause_seen = 0;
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
#if !defined(_WIN32)
  if (counted.pause_at > 0 && info.call == counted.pause_call && ++counted.pause_seen == counted.pause_at) {
    ::raise(SIGSTOP);
  }
#endif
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

// What a fault may look at, from a call's arguments: the descriptor when
// the first argument is one, the first path, and the flags.
template <Call call, typename... Arguments>
CallInfo info_of(Arguments... arguments) {
  CallInfo info{call};
  int index = 0;
  [[maybe_unused]] const auto look_at = [&](auto argument) {
    using Type = decltype(argument);
    if constexpr (std::is_same_v<Type, int>) {
      if (index == 0) info.handle = argument;
    }
    if constexpr (std::is_same_v<Type, const char*>) {
      if (info.path.empty() && argument != nullptr) info.path = argument;
    }
    if constexpr (std::is_integral_v<Type>) {
      if (index == flags_argument<call>) info.flags = static_cast<int>(argument);
    }
    ++index;
  };
  (look_at(arguments), ...);
  return info;
}

// A fault with `short_first` lets the first failing gathered write take one
// byte; every other call has nothing to shorten.
template <typename Result>
struct FirstByteOnly {
  Fault& fault;
  template <typename... Arguments>
  std::optional<Result> operator()(Arguments...) const {
    return std::nullopt;
  }
  std::optional<Result> operator()(int handle, const host::ByteRange* ranges, std::size_t count) const
    requires std::is_same_v<Result, long>
  {
    if (!fault.short_first || count == 0 || ranges[0].length <= 1) return std::nullopt;
    fault.short_first = false;
    const host::ByteRange first_byte{ranges[0].bytes, 1};
    return real().write_gathered(handle, &first_byte, 1);
  }
};

// Each call: it fails as its fault says when one applies (having done its
// work first with `after_work`), and otherwise gives what the host's own
// call gives.
#define ZOLK_FAULTY_CALL(result, name, parameters, arguments, failure)                                                 \
  inline result name parameters {                                                                                      \
    if (Fault* f = failing(info_of<Call::name> arguments)) {                                                           \
      if (auto shortened = FirstByteOnly<result>{*f} arguments) return *shortened;                                     \
      if (f->after_work) (void)real().name arguments;                                                                  \
      set_error(f->error);                                                                                             \
      return failure;                                                                                                  \
    }                                                                                                                  \
    return real().name arguments;                                                                                      \
  }
ZOLK_HOST_CALLS(ZOLK_FAULTY_CALL)
#undef ZOLK_FAULTY_CALL

inline const host::Calls table{
#define ZOLK_FAULTY_ENTRY(result, name, parameters, arguments, failure) .name = name,
    ZOLK_HOST_CALLS(ZOLK_FAULTY_ENTRY)
#undef ZOLK_FAULTY_ENTRY
};

}  // namespace faulty_detail

}  // namespace test_support
