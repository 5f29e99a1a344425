// zolk, built from the same code, with the faulting host of the tests in the
// host's place, steered by the environment (the release program has no such
// hook):
//   ZOLK_CALL_LOG=FILE     every host call of the run, a line each: its number,
//                          its name, its descriptor, its flags and the path it
//                          names
//   ZOLK_FAIL_CALL=N       the N-th call (from 1) fails ...
//   ZOLK_FAIL_ERROR=E      ... with this error number
//   ZOLK_FAIL_AFTER_WORK=1 ... having done its work first, as when a signal
//                          cuts a call short
//   ZOLK_PAUSE_BEFORE=C:N  the run stops itself (SIGSTOP) just before the N-th
//                          call named C (as the log names it), until a
//                          SIGCONT lets it go on
//   ZOLK_NO_TMPFILE=1      the file system has no unnamed files
//   ZOLK_NO_PROC=1         /proc is not there: an unnamed file cannot be named
//   ZOLK_NO_RENAME=1       the file system cannot rename without replacing
//   ZOLK_STILL_CLOCK=1     the file system's clock stands still: every time a
//                          stat gives is the same, as on a coarse clock within
//                          one of its ticks
//   ZOLK_LATER_CLOCK=1     the clock stands an hour ahead of files' times, so
//                          that a manual written just now is one long at rest
//   ZOLK_COARSE_CLOCK=1    the file system is one whose times may stand still
//                          within a tick of its clock (FAT, by its type), so
//                          that the run watches its manual
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "driver/driver.h"
#include "host_faults.h"

namespace {

long number_of(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : 0;
}

#if !defined(_WIN32)
int stat_at_still_clock(int directory, const char* path, struct stat* status, int flags) {
  const int result = test_support::faulty_detail::stat_at(directory, path, status, flags);
  if (result == 0) status->st_atim = status->st_mtim = status->st_ctim = {1'000'000'000, 0};
  return result;
}

int clock_now_later(long long* seconds, long* nanoseconds) {
  const int result = test_support::faulty_detail::clock_now(seconds, nanoseconds);
  if (result == 0) *seconds += 3600;
  return result;
}

int file_system_type_coarse(int handle, long long* type) {
  const int result = test_support::faulty_detail::file_system_type(handle, type);
  if (result == 0) *type = 0x4d44;  // MSDOS_SUPER_MAGIC
  return result;
}
#endif

void install_faults() {
  using namespace test_support;
  CallCount& counted = faulty_detail::call_count();
  if (const char* log = std::getenv("ZOLK_CALL_LOG")) counted.log = std::fopen(log, "w");
  counted.fail_at = number_of("ZOLK_FAIL_CALL");
  counted.fault.error = static_cast<int>(number_of("ZOLK_FAIL_ERROR"));
  counted.fault.after_work = number_of("ZOLK_FAIL_AFTER_WORK") == 1;
  if (const char* pause = std::getenv("ZOLK_PAUSE_BEFORE")) {
    const char* colon = std::strchr(pause, ':');
    for (std::size_t i = 0; colon != nullptr && i < std::size(call_names); ++i) {
      if (std::strncmp(call_names[i], pause, static_cast<std::size_t>(colon - pause)) == 0 &&
          call_names[i][colon - pause] == '\0') {
        counted.pause_call = static_cast<Call>(i);
        counted.pause_at = std::atol(colon + 1);
      }
    }
  }
#if !defined(_WIN32)
  if (number_of("ZOLK_NO_TMPFILE") == 1) {
    const auto unnamed = [](const CallInfo& c) { return (c.flags & O_TMPFILE) == O_TMPFILE; };
    faulty_detail::faults().push_back({.call = Call::open_at, .error = EOPNOTSUPP, .applies = unnamed});
  }
  if (number_of("ZOLK_NO_PROC") == 1) {
    const auto under_proc = [](const CallInfo& c) { return c.path.starts_with("/proc/"); };
    faulty_detail::faults().push_back({.call = Call::stat_at, .error = ENOENT, .applies = under_proc});
    faulty_detail::faults().push_back({.call = Call::link_at, .error = ENOENT, .applies = under_proc});
    faulty_detail::faults().push_back({.call = Call::watch_add, .error = ENOENT, .applies = under_proc});
  }
  if (number_of("ZOLK_NO_RENAME") == 1) faulty_detail::faults().push_back({.call = Call::rename_at, .error = EINVAL});
#endif
  host::Calls table = faulty_detail::table;
#if !defined(_WIN32)
  if (number_of("ZOLK_STILL_CLOCK") == 1) table.stat_at = stat_at_still_clock;
  if (number_of("ZOLK_COARSE_CLOCK") == 1) table.file_system_type = file_system_type_coarse;
  if (number_of("ZOLK_LATER_CLOCK") == 1) table.clock_now = clock_now_later;
#endif
  host::set_calls(table);
}

}  // namespace

int main(int argc, char** argv) {
  install_faults();
  return driver::run_as_launched(argc, argv);
}
