#include "driver/dos_paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "sjis/sjis.h"

namespace driver {
namespace {

constexpr char output_extension[] = ".OUT";

// Copies [begin, end) into `part`, cut to what the part holds.
template <std::size_t N>
void store_part(std::array<char, N>& part, const char* begin, const char* end) {
  std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > N - 1) length = N - 1;
  std::memcpy(part.data(), begin, length);
  part[length] = '\0';
}

// Appends `text` at `length`, never past the end of `path`.
void append(PathText& path, std::size_t& length, const char* text) {
  const std::size_t n = std::strlen(text);
  const std::size_t room = path.size() - 1 - length;
  const std::size_t taken = n < room ? n : room;
  std::memcpy(path.data() + length, text, taken);
  length += taken;
  path[length] = '\0';
}

// `dos_path` copied into `room`, cut to what it holds, so that every name
// mapped from it fits a PathText too.
const char* bounded_copy(const char* dos_path, PathText& room) {
  std::size_t length = std::strlen(dos_path);
  if (length >= room.size()) length = room.size() - 1;
  std::memcpy(room.data(), dos_path, length);
  room[length] = '\0';
  return room.data();
}

// Where [from, to) ends once the blanks at its end are dropped.
const char* without_trailing_blanks(const char* from, const char* to) {
  const char* kept = from;
  for (const char* p = from; p < to;) {
    const std::size_t n = sjis::character_size(p, to);
    if (n == 2 || *p != ' ') kept = p + n;
    p += n;
  }
  return kept;
}

// Writes the path component [begin, end) into `out` without the padding of
// an 8.3 name: the blanks before its last dot and the blanks at its end.
// Returns the bytes written.
std::size_t strip_padding(const char* begin, const char* end, char* out) {
  const char* last_dot = nullptr;
  for (const char* p = begin; p < end; p += sjis::character_size(p, end)) {
    if (*p == '.') last_dot = p;
  }
  const char* name_end = without_trailing_blanks(begin, last_dot != nullptr ? last_dot : end);
  std::size_t n = static_cast<std::size_t>(name_end - begin);
  std::memcpy(out, begin, n);
  if (last_dot != nullptr) {
    const char* extension_end = without_trailing_blanks(last_dot, end);
    std::memcpy(out + n, last_dot, static_cast<std::size_t>(extension_end - last_dot));
    n += static_cast<std::size_t>(extension_end - last_dot);
  }
  return n;
}

// The end of the path component that starts at `p`: the next separator or
// the NUL, found a character at a time so that a second byte of 0x5C stays
// inside it.
const char* component_end(const char* p) {
  while (*p != '\0' && !is_separator(*p)) p += sjis::character_size(p);
  return p;
}

// Where the last component of `dos_path` begins: behind its drive and its
// last separator.
const char* last_component(const char* dos_path) {
  const char* p = has_drive(dos_path) ? dos_path + 2 : dos_path;
  const char* component = p;
  for (std::size_t n; *p != '\0'; p += n) {
    n = sjis::character_size(p);
    if (n == 1 && is_separator(*p)) component = p + 1;
  }
  return component;
}

// The drive and directory of `dos_path`, all before its last component.
void directory_part(const char* dos_path, PathText& part) {
  const std::size_t length = static_cast<std::size_t>(last_component(dos_path) - dos_path);
  const std::size_t kept = length < path_capacity ? length : path_capacity - 1;
  std::memcpy(part.data(), dos_path, kept);
  part[kept] = '\0';
}

#if !defined(_WIN32)
const host::Calls& calls() { return host::calls(); }

// Equal with ASCII letters folded; a double-byte character must match as it
// stands, so its second byte is never folded.
bool equal_ignoring_case(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length;) {
    const std::size_t n = sjis::character_size(a + i, a + length);
    if (n == 2 ? (a[i] != b[i] || a[i + 1] != b[i + 1]) : sjis::folded_ascii(a[i]) != sjis::folded_ascii(b[i])) {
      return false;
    }
    i += n;
  }
  return true;
}

// Whether a failed listing leaves exact names to go by: a directory that
// may not be read, or is not there at all. Anything else, an I/O error or a
// lack of memory, leaves the names unknown.
bool keeps_exact_names(int error) { return error == EACCES || error == ENOENT || error == ENOTDIR; }

// In the directory `dir` below `at`, replaces the name of `length` bytes at
// `name` with the first entry, in byte order, that equals it case-blind, and
// leaves it alone when there is none. Reads the directory with a fixed
// buffer, so nothing is allocated.
Lookup match_case_blind(int at, const char* dir, char* name, std::size_t length) {
  const int handle =
      host::retry_interrupted([&] { return calls().open_at(at, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (handle < 0) return keeps_exact_names(errno) ? Lookup::found : Lookup::unreadable;
  alignas(dirent64) static char entries[16 * 1024];
  static char best[256];
  bool found = false;
  Lookup result = Lookup::found;
  for (;;) {
    const long got =
        host::retry_interrupted([&] { return calls().read_directory(handle, entries, sizeof entries); });
    if (got < 0 && !keeps_exact_names(errno)) result = Lookup::unreadable;
    if (got <= 0) break;
    for (long at_entry = 0; at_entry < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at_entry);
      at_entry += entry->d_reclen;
      const char* candidate = entry->d_name;
      if (std::strlen(candidate) != length || !equal_ignoring_case(candidate, name, length)) continue;
      if (!found || std::memcmp(candidate, best, length) < 0) {
        std::memcpy(best, candidate, length);
        found = true;
      }
    }
  }
  calls().close(handle);
  if (result == Lookup::found && found) std::memcpy(name, best, length);
  return result;
}

// Whether an entry of that name stands in the directory below `at`: `found`,
// `missing`, or `unreadable` when the system could not tell.
Lookup entry_stands(int at, const char* name) {
  struct stat st;
  if (host::retry_interrupted([&] { return calls().stat_at(at, name, &st, AT_SYMLINK_NOFOLLOW); }) == 0) {
    return Lookup::found;
  }
  return keeps_exact_names(errno) || errno == ENAMETOOLONG || errno == ELOOP ? Lookup::missing : Lookup::unreadable;
}
#endif
}  // namespace

PathParts split_path(const char* path) {
  PathParts parts{};
  const char* rest = path;
  if (has_drive(path)) {
    store_part(parts.drive, path, path + 2);
    rest = path + 2;
  }

  const char* last_separator = nullptr;
  const char* last_dot = nullptr;
  const char* p = rest;
  for (std::size_t n; *p != '\0'; p += n) {
    n = sjis::character_size(p);
    if (n == 2) continue;
    if (is_separator(*p)) last_separator = p;
    if (*p == '.') last_dot = p;
  }
  const char* end = p;  // the NUL

  const char* component = last_separator != nullptr ? last_separator + 1 : rest;
  store_part(parts.directory, rest, component);
  if (last_dot != nullptr && last_dot >= component) {
    store_part(parts.base_name, component, last_dot);
    store_part(parts.extension, last_dot, end);
  } else {
    store_part(parts.base_name, component, end);
    parts.extension[0] = '\0';
  }
  return parts;
}

void build_paths(const char* manual_directory, const char* file_name, PathText& input_path, PathText& output_path) {
  std::size_t length = 0;
  input_path[0] = '\0';
  append(input_path, length, manual_directory);
  append(input_path, length, file_name);

  const PathParts parts = split_path(input_path.data());
  length = 0;
  output_path[0] = '\0';
  append(output_path, length, parts.drive.data());
  append(output_path, length, parts.directory.data());
  append(output_path, length, parts.base_name.data());
  append(output_path, length, output_extension);
}

#if defined(_WIN32)

// Drive letters, both separators and case-blind names are Windows' own, so
// only the blanks that pad an 8.3 name are taken out.
Lookup to_host_path(const char* dos_path, PathText& host_path) {
  PathText bounded;
  const char* p = bounded_copy(dos_path, bounded);
  char* out = host_path.data();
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

Lookup open_host_directory(const char* dos_path, HostDirectory& directory) {
  PathText dos_directory;
  directory_part(dos_path, dos_directory);
  to_host_path(dos_directory.data(), directory.path);
  directory.handle = -1;
  directory.listable = false;
  return Lookup::found;
}

void close_host_directory(HostDirectory&) {}

NameKind kind_of(const HostDirectory&, const char* name, bool) {
  const unsigned long attributes = host::calls().attributes(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return NameKind::none;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameKind::directory : NameKind::file;
}

void shown_path(const HostDirectory&, const char* name, char (&shown)[shown_path_capacity]) {
  // A drive or a root in front: the path says where it is by itself.
  char current[4096];
  if (has_drive(name) || is_separator(name[0]) || host::calls().working_directory(current, sizeof current) == nullptr) {
    std::snprintf(shown, sizeof shown, "%s", name);
    return;
  }
  const std::size_t length = std::strlen(current);
  const bool ends_in_separator = length > 0 && is_separator(current[length - 1]);
  std::snprintf(shown, sizeof shown, "%s%s%s", current, ends_in_separator ? "" : "\\", name);
}

Lookup host_name(const HostDirectory& directory, const char* dos_path, PathText& name) {
  const char* component = last_component(dos_path);
  std::size_t length = std::strlen(directory.path.data());
  std::memcpy(name.data(), directory.path.data(), length);
  length += strip_padding(component, component + std::strlen(component), name.data() + length);
  name[length] = '\0';
  return Lookup::found;
}

#else

// A POSIX host has one file tree, so a drive is dropped; "\\" and "/" both
// separate; and DOS names ignore case, so a component that is not found as it
// stands is looked up case-blind in its directory.
Lookup to_host_path(const char* dos_path, PathText& host_path) {
  PathText bounded;
  const char* p = bounded_copy(dos_path, bounded);
  if (has_drive(p)) p += 2;

  char* out = host_path.data();
  std::size_t length = 0;
  out[0] = '\0';
  while (*p != '\0') {
    if (is_separator(*p)) {
      out[length++] = '/';
      out[length] = '\0';
      ++p;
      continue;
    }
    const char* begin = p;
    p = component_end(p);
    char name[path_capacity];
    const std::size_t name_length = strip_padding(begin, p, name);
    if (name_length == 0) continue;
    std::memcpy(out + length, name, name_length);
    out[length + name_length] = '\0';
    const Lookup stands = entry_stands(AT_FDCWD, out);
    if (stands == Lookup::unreadable) return stands;
    if (stands == Lookup::missing) {
      out[length] = '\0';  // what stands before the component is its directory
      if (match_case_blind(AT_FDCWD, length == 0 ? "." : out, name, name_length) == Lookup::unreadable) {
        return Lookup::unreadable;
      }
      std::memcpy(out + length, name, name_length);
    }
    length += name_length;
    out[length] = '\0';
  }
  return Lookup::found;
}

Lookup open_host_directory(const char* dos_path, HostDirectory& directory) {
  directory.handle = -1;
  directory.listable = false;
  PathText dos_directory;
  directory_part(dos_path, dos_directory);
  PathText& host_directory = directory.path;
  if (to_host_path(dos_directory.data(), host_directory) == Lookup::unreadable) return Lookup::unreadable;
  const char* path = host_directory[0] == '\0' ? "." : host_directory.data();
  directory.handle = host::retry_interrupted(
      [&] { return calls().open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (directory.handle >= 0) {
    directory.listable = true;
    return Lookup::found;
  }
  if (errno == EACCES) {
    // Searchable only: its names are reached exactly, and it cannot be synced.
    directory.handle = host::retry_interrupted(
        [&] { return calls().open_at(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0); });
    if (directory.handle >= 0) return Lookup::found;
  }
  return keeps_exact_names(errno) || errno == ENAMETOOLONG || errno == ELOOP ? Lookup::missing : Lookup::unreadable;
}

void close_host_directory(HostDirectory& directory) {
  if (directory.handle >= 0) calls().close(directory.handle);
  directory.handle = -1;
}

NameKind kind_of(const HostDirectory& directory, const char* name, bool follow) {
  struct stat st;
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (host::retry_interrupted([&] { return calls().stat_at(directory.handle, name, &st, flags); }) != 0) {
    return errno == ENOENT ? NameKind::none : NameKind::unknown;
  }
  if (S_ISREG(st.st_mode)) return NameKind::file;
  if (S_ISDIR(st.st_mode)) return NameKind::directory;
  if (S_ISFIFO(st.st_mode)) return NameKind::fifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return NameKind::device;
  return NameKind::other;
}

void shown_path(const HostDirectory& directory, const char* name, char (&shown)[shown_path_capacity]) {
  const char* folder = directory.path.data();
  const std::size_t folder_length = std::strlen(folder);
  const char* between = folder_length > 0 && folder[folder_length - 1] != '/' ? "/" : "";
  char current[4096];
  if (folder[0] == '/' || calls().working_directory(current, sizeof current) == nullptr) {
    std::snprintf(shown, sizeof shown, "%s%s%s", folder, folder_length > 0 ? between : "", name);
    return;
  }
  const bool at_root = std::strcmp(current, "/") == 0;
  std::snprintf(shown, sizeof shown, "%s%s%s%s%s", current, at_root ? "" : "/", folder, folder_length > 0 ? between : "",
                name);
}

Lookup host_name(const HostDirectory& directory, const char* dos_path, PathText& name) {
  const char* component = last_component(dos_path);
  const std::size_t length = strip_padding(component, component + std::strlen(component), name.data());
  name[length] = '\0';
  if (length == 0) return Lookup::found;
  const Lookup stands = entry_stands(directory.handle, name.data());
  if (stands != Lookup::missing || !directory.listable) return stands == Lookup::unreadable ? stands : Lookup::found;
  return match_case_blind(directory.handle, ".", name.data(), length);
}

#endif

}  // namespace driver
