#include "driver/native_directory.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "driver/native_directory_shared.h"
#include "host/host.h"

namespace driver {
namespace {

// A path a person reads is absolute and says each folder once: no "." and
// no doubled separator inside. Windows knows its own rules (drives with a
// current folder each, "\" and "/"); a path it cannot make whole stays.
void tidy(char (&path)[shown_path_capacity]) {
  char whole[shown_path_capacity];
  const unsigned long length = host::calls().full_path(path, whole, sizeof whole);
  if (length > 0 && length < sizeof whole) std::memcpy(path, whole, length + 1);
}

}  // namespace

// Drive letters, both separators and case-blind names are Windows' own, so
// only the blanks that pad an 8.3 name are taken out.
Lookup to_native_path(const char* dos_path, PathText& native_path) {
  PathText bounded;
  const char* p = bounded_copy(dos_path, bounded);
  char* out = native_path.data();
  std::size_t length = 0;
  if (has_drive(p)) {
    out[length++] = *p++;
    out[length++] = *p++;
  }
  while (*p != '\0') {
    if (is_separator(*p)) {
      out[length++] = *p++;
      continue;
    }
    const char* begin = p;
    p = component_end(p);
    length += strip_padding(begin, p, out + length);
  }
  out[length] = '\0';
  return Lookup::found;
}

Lookup open_native_directory(const char* dos_path, NativeDirectory& directory) {
  PathText dos_directory;
  directory_part(dos_path, dos_directory);
  to_native_path(dos_directory.data(), directory.path);
  directory.handle = -1;
  directory.listable = false;
  return Lookup::found;
}

void close_native_directory(NativeDirectory&) {}

// Windows' attributes tell a directory from a file, whatever leads there.
NameKind kind_of_entry(const NativeDirectory&, const char* name) {
  const unsigned long attributes = host::calls().attributes(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return NameKind::none;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameKind::directory : NameKind::file;
}

NameKind kind_of_target(const NativeDirectory& directory, const char* name) { return kind_of_entry(directory, name); }

void shown_path(const NativeDirectory&, const char* name, char (&shown)[shown_path_capacity]) {
  // A drive or a root in front: the path says where it is by itself.
  char current[4096];
  if (has_drive(name) || is_separator(name[0]) || host::calls().working_directory(current, sizeof current) == nullptr) {
    std::snprintf(shown, sizeof shown, "%s", name);
  } else {
    const std::size_t length = std::strlen(current);
    const bool ends_in_separator = length > 0 && is_separator(current[length - 1]);
    std::snprintf(shown, sizeof shown, "%s%s%s", current, ends_in_separator ? "" : "\\", name);
  }
  tidy(shown);
}

Lookup native_name(const NativeDirectory& directory, const char* dos_path, PathText& name) {
  const char* component = last_component(dos_path);
  std::size_t length = std::strlen(directory.path.data());
  std::memcpy(name.data(), directory.path.data(), length);
  length += strip_padding(component, component + std::strlen(component), name.data() + length);
  name[length] = '\0';
  return Lookup::found;
}

// Windows' names ignore case: no other case of a name stands beside it.
Lookup other_case_of(const NativeDirectory&, const char*) { return Lookup::missing; }

// Names are looked up by the system itself; only the sweep of a killed
// run's temporaries lists a folder, with one name's room at a time.
Lookup for_each_entry(const NativeDirectory& directory, void (*visit)(void* context, const char* name), void* context) {
  PathText pattern;
  const int length = std::snprintf(pattern.data(), pattern.size(), "%s*", directory.path.data());
  if (length < 0 || static_cast<std::size_t>(length) >= pattern.size()) return Lookup::unreadable;
  static char name[MAX_PATH];
  void* const search = host::calls().find_first(pattern.data(), name, sizeof name);
  if (search == nullptr) return host::last_error() == ERROR_FILE_NOT_FOUND ? Lookup::found : Lookup::unreadable;
  do {
    visit(context, name);
  } while (host::calls().find_next(search, name, sizeof name));
  const bool all_seen = host::last_error() == ERROR_NO_MORE_FILES;
  host::calls().find_close(search);
  return all_seen ? Lookup::found : Lookup::unreadable;
}

}  // namespace driver
