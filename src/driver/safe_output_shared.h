// What each host's safe output (safe_output_posix.cpp,
// safe_output_windows.cpp) stands on besides the system: what a name in the
// copy's way makes of the run, the temporary's names, and the start of every
// copy. How the copy is made unseen and published is each host's own.
#pragma once

#include <cstdio>

#include "driver/safe_output.h"

namespace driver {

/// After the system refused the output's name as taken: what took it.
OutputResult refusal_at(const PendingOutput& out);

/// How one try at a temporary name came out: the copy's descriptor, or -1
/// and whether the name was taken, so that another is worth a try.
struct Attempt {
  int handle;
  bool name_taken;
};

/// Makes the copy under a fresh temporary name, "<folder>.zolk-<process>-<count>.tmp",
/// trying the next count while `create` finds the name taken, up to a
/// hundred times: rival runs of one process id only ever follow each other.
template <typename Create>
int create_under_fresh_name(PendingOutput& out, const char* folder, long process, Create create) {
  static unsigned count = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::snprintf(out.temp_name, sizeof out.temp_name, "%s.zolk-%ld-%u.tmp", folder, process, count++);
    const Attempt attempt = create(out.temp_name);
    if (attempt.handle >= 0) return attempt.handle;
    if (!attempt.name_taken) break;
  }
  out.temp_name[0] = '\0';
  return -1;
}

/// Whether `name` is one of ZOLK's temporaries: ".zolk-", a process id, "-",
/// a count, ".tmp".
bool is_temp_name(const char* name);

/// `out` emptied and given its name, then what stands there.
OutputResult start_pending_output(const NativeDirectory& directory, const char* name, PendingOutput& out);

}  // namespace driver
