#include "driver/native_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/native_directory_shared.h"
#include "host/host.h"
#include "sjis/sjis.h"

namespace driver {
namespace {

const host::Calls& calls() { return host::calls(); }

// A path a person reads is absolute and says each folder once: no "." and
// no doubled separator inside. No trail byte of a double-byte character is a
// "/" or a ".".
void tidy(char (&path)[shown_path_capacity]) {
  char* out = path;
  for (const char* p = path; *p != '\0';) {
    const bool component_starts = out > path && out[-1] == '/';
    if (component_starts && *p == '/') {
      ++p;
    } else if (component_starts && p[0] == '.' && (p[1] == '/' || p[1] == '\0')) {
      p += p[1] == '/' ? 2 : 1;
    } else {
      *out++ = *p++;
    }
  }
  *out = '\0';
}

// Equal with ASCII letters folded; a double-byte character must match as it
// stands, so its second byte is never folded.
bool equal_ignoring_case(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length;) {
    const std::size_t n = i + 1 < length ? sjis::path_character_size(a + i) : 1;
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

// The room one read of a directory's entries fills: one for the whole
// program, not one for each kind of visit, since no visit lists a directory
// itself.
alignas(dirent64) char directory_entries[16 * 1024];

// Calls `visit` with the name of each entry of the directory `dir` below
// `at`: `found` once all were seen, also when a directory that may not be
// read keeps to exact names. Reads the directory with a fixed buffer, so
// nothing is allocated.

template <typename Visit>
Lookup each_entry(int at, const char* dir, Visit visit) {
  const int handle =
      host::retry_interrupted([&] { return calls().open_at(at, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (handle < 0) return keeps_exact_names(errno) ? Lookup::found : Lookup::unreadable;
  Lookup result = Lookup::found;
  for (;;) {
    const long got = host::retry_interrupted(
        [&] { return calls().read_directory(handle, directory_entries, sizeof directory_entries); });
    if (got < 0 && !keeps_exact_names(errno)) result = Lookup::unreadable;
    if (got <= 0) break;
    for (long at_entry = 0; at_entry < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(directory_entries + at_entry);
      at_entry += entry->d_reclen;
      visit(entry->d_name);
    }
  }
  calls().close(handle);
  return result;
}

// `each_entry` for the entries that equal the `length` bytes at `name`
// case-blind.
template <typename Visit>
Lookup each_case_blind_match(int at, const char* dir, const char* name, std::size_t length, Visit visit) {
  return each_entry(at, dir, [&](const char* candidate) {
    if (std::strlen(candidate) == length && equal_ignoring_case(candidate, name, length)) visit(candidate);
  });
}

// In the directory `dir` below `at`, replaces the name of `length` bytes at
// `name` with the first entry, in byte order, that equals it case-blind, and
// leaves it alone when there is none.
Lookup match_case_blind(int at, const char* dir, char* name, std::size_t length) {
  static char best[256];
  bool found = false;
  const Lookup result = each_case_blind_match(at, dir, name, length, [&](const char* candidate) {
    if (!found || std::memcmp(candidate, best, length) < 0) {
      std::memcpy(best, candidate, length);
      found = true;
    }
  });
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
}  // namespace

// POSIX has one file tree, so a drive is dropped; "\\" and "/" both
// separate; and DOS names ignore case, so a component that is not found as it
// stands is looked up case-blind in its directory.
Lookup to_native_path(const char* dos_path, PathText& native_path) {
  PathText bounded;
  const char* p = bounded_copy(dos_path, bounded);
  if (has_drive(p)) p += 2;

  char* out = native_path.data();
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

Lookup open_native_directory(const char* dos_path, NativeDirectory& directory) {
  directory.handle = -1;
  directory.listable = false;
  PathText dos_directory;
  directory_part(dos_path, dos_directory);
  PathText& native_directory = directory.path;
  if (to_native_path(dos_directory.data(), native_directory) == Lookup::unreadable) return Lookup::unreadable;
  const char* path = native_directory[0] == '\0' ? "." : native_directory.data();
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

void close_native_directory(NativeDirectory& directory) {
  if (directory.handle >= 0) calls().close(directory.handle);
  directory.handle = -1;
}

namespace {

NameKind kind_with(const NativeDirectory& directory, const char* name, int flags) {
  struct stat st;
  if (host::retry_interrupted([&] { return calls().stat_at(directory.handle, name, &st, flags); }) != 0) {
    return errno == ENOENT ? NameKind::none : NameKind::unknown;
  }
  if (S_ISREG(st.st_mode)) return NameKind::file;
  if (S_ISDIR(st.st_mode)) return NameKind::directory;
  if (S_ISFIFO(st.st_mode)) return NameKind::fifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return NameKind::device;
  return NameKind::other;
}

}  // namespace

NameKind kind_of_entry(const NativeDirectory& directory, const char* name) {
  return kind_with(directory, name, AT_SYMLINK_NOFOLLOW);
}

NameKind kind_of_target(const NativeDirectory& directory, const char* name) { return kind_with(directory, name, 0); }

void shown_path(const NativeDirectory& directory, const char* name, char (&shown)[shown_path_capacity]) {
  const char* folder = directory.path.data();
  const std::size_t folder_length = std::strlen(folder);
  const char* between = folder_length > 0 && folder[folder_length - 1] != '/' ? "/" : "";
  char current[4096];
  if (folder[0] == '/' || calls().working_directory(current, sizeof current) == nullptr) {
    std::snprintf(shown, sizeof shown, "%s%s%s", folder, folder_length > 0 ? between : "", name);
  } else {
    const bool at_root = std::strcmp(current, "/") == 0;
    std::snprintf(shown, sizeof shown, "%s%s%s%s%s", current, at_root ? "" : "/", folder,
                  folder_length > 0 ? between : "", name);
  }
  tidy(shown);
}

Lookup native_name(const NativeDirectory& directory, const char* dos_path, PathText& name) {
  const char* component = last_component(dos_path);
  const std::size_t length = strip_padding(component, component + std::strlen(component), name.data());
  name[length] = '\0';
  if (length == 0) return Lookup::found;
  const Lookup stands = entry_stands(directory.handle, name.data());
  if (stands != Lookup::missing || !directory.listable) return stands == Lookup::unreadable ? stands : Lookup::found;
  return match_case_blind(directory.handle, ".", name.data(), length);
}

Lookup for_each_entry(const NativeDirectory& directory, void (*visit)(void* context, const char* name), void* context) {
  if (!directory.listable) return Lookup::found;
  return each_entry(directory.handle, ".", [&](const char* name) { visit(context, name); });
}

Lookup other_case_of(const NativeDirectory& directory, const char* name) {
  if (!directory.listable) return Lookup::missing;
  bool other = false;
  const std::size_t length = std::strlen(name);
  const Lookup result = each_case_blind_match(directory.handle, ".", name, length, [&](const char* candidate) {
    other = other || std::memcmp(candidate, name, length) != 0;
  });
  if (result == Lookup::unreadable) return result;
  return other ? Lookup::found : Lookup::missing;
}

}  // namespace driver
