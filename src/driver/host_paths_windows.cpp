#include "driver/host_paths.h"
#include "sjis/sjis.h"

// DOS paths on Windows: drive letters, both separators and case-blind names
// are native, so only the blanks that pad an 8.3 name are taken out.
namespace driver {

const bool environment_names_ignore_case = true;

void to_host_path(const char* dos_path, PathText& host_path) {
  PathText bounded;
  const char* p = bounded_copy(dos_path, bounded);
  char* out = host_path.data();
  std::size_t length = 0;
  if (p[0] != '\0' && p[1] == ':') {
    out[length++] = *p++;
    out[length++] = *p++;
  }
  while (*p != '\0') {
    if (is_separator(*p)) {
      out[length++] = *p++;
      continue;
    }
    const char* begin = p;
    while (*p != '\0' && !is_separator(*p)) {
      p += sjis::character_size(p);
    }
    length += strip_padding(begin, p, out + length);
  }
  out[length] = '\0';
}

}  // namespace driver
