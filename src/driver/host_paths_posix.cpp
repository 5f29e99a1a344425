#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "driver/host_paths.h"
#include "sjis/sjis.h"

// DOS paths on a POSIX host. The host has one file tree, so a drive letter is
// dropped; "\" and "/" both separate; the blanks that pad an 8.3 name are not
// part of it; and DOS names ignore case, so a component that is not found as
// it stands is looked up case-blind in its directory.
namespace driver {
namespace {

// Equal with ASCII letters folded; a double-byte character must match as it
// stands, so its trail byte is never folded.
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

// In the directory `dir` (a NUL-terminated host path), replaces the name of
// `length` bytes at `name` with the first entry, in byte order, that equals it
// case-blind. Leaves it alone when there is none. Reads the directory with a
// fixed buffer, so nothing is allocated.
void match_case_blind(const char* dir, char* name, std::size_t length) {
  const int handle = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  alignas(dirent64) static char entries[16 * 1024];
  static char best[256];
  bool found = false;
  for (;;) {
    const ssize_t got = ::getdents64(handle, entries, sizeof entries);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* candidate = entry->d_name;
      if (std::strlen(candidate) != length || !equal_ignoring_case(candidate, name, length)) continue;
      if (!found || std::memcmp(candidate, best, length) < 0) {
        std::memcpy(best, candidate, length);
        found = true;
      }
    }
  }
  ::close(handle);
  if (found) std::memcpy(name, best, length);
}

}  // namespace

const bool environment_names_ignore_case = false;

void to_host_path(const char* dos_path, PathText& host_path) {
  PathText bounded;
  const char* p = bounded_copy(dos_path, bounded);
  if (p[0] != '\0' && p[1] == ':') p += 2;

  char* out = host_path.data();
  std::size_t length = 0;
  while (*p != '\0') {
    if (is_separator(*p)) {
      out[length++] = '/';
      ++p;
      continue;
    }
    // One component, walked a character at a time so that a trail byte of
    // 0x5C stays inside it.
    const char* begin = p;
    while (*p != '\0' && !is_separator(*p)) {
      p += sjis::character_size(p);
    }
    char name[path_capacity];
    const std::size_t name_length = strip_padding(begin, p, name);
    if (name_length == 0) continue;
    std::memcpy(out + length, name, name_length);
    out[length + name_length] = '\0';
    struct stat st;
    if (::lstat(out, &st) != 0) {
      out[length] = '\0';  // what stands before the component is its directory
      match_case_blind(length == 0 ? "." : out, name, name_length);
      std::memcpy(out + length, name, name_length);
    }
    length += name_length;
  }
  out[length] = '\0';
}

}  // namespace driver
