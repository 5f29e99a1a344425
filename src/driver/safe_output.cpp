#include "driver/safe_output.h"

#include <cstdio>
#include <cstring>

#include "driver/safe_output_shared.h"

namespace driver {
namespace {

// What a name that stands in the copy's way makes of the run: a directory
// cannot be written over, so the output cannot be written; anything else, a
// file, a link or what cannot be read, is an earlier output.
OutputResult refusal_by(NameKind kind) {
  return kind == NameKind::directory ? OutputResult::failed : OutputResult::exists;
}

// What stands at the output's name before any copy is made; a name the
// system cannot tell about cannot be written either.
OutputResult state_of(NameKind kind) {
  if (kind == NameKind::none) return OutputResult::done;
  if (kind == NameKind::unknown) return OutputResult::failed;
  return refusal_by(kind);
}

}  // namespace

OutputResult refusal_at(const PendingOutput& out) { return refusal_by(kind_of_entry(*out.directory, out.name)); }

bool is_temp_name(const char* name) {
  const auto digits = [](const char*& p) {
    const char* start = p;
    while (*p >= '0' && *p <= '9') ++p;
    return p > start;
  };
  const char* p = name;
  if (std::strncmp(p, ".zolk-", 6) != 0) return false;
  p += 6;
  if (!digits(p) || *p++ != '-' || !digits(p)) return false;
  return std::strcmp(p, ".tmp") == 0;
}

OutputResult start_pending_output(const NativeDirectory& directory, const char* name, PendingOutput& out) {
  out.handle = -1;
  out.directory = &directory;
  out.temp_name[0] = '\0';
  out.device = out.inode = 0;
  out.name_left = false;
  out.stale_removed = 0;
  std::snprintf(out.name, sizeof out.name, "%s", name);
  return state_of(kind_of_entry(directory, out.name));
}

OutputResult output_state(const NativeDirectory& directory, const char* name) {
  return state_of(kind_of_entry(directory, name));
}

}  // namespace driver
