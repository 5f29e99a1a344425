#include <cstring>

#include "driver/host_paths.h"
#include "sjis/sjis.h"

namespace driver {
namespace {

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

}  // namespace

const char* bounded_copy(const char* dos_path, PathText& room) {
  std::size_t length = std::strlen(dos_path);
  if (length >= room.size()) length = room.size() - 1;
  std::memcpy(room.data(), dos_path, length);
  room[length] = '\0';
  return room.data();
}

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

std::size_t directory_length(const char* host_path) {
  const char* end = host_path + std::strlen(host_path);
  std::size_t length = 0;
  for (const char* p = host_path; p < end; p += sjis::character_size(p, end)) {
#if defined(_WIN32)
    const bool drive = *p == ':' && p == host_path + 1;
#else
    const bool drive = false;  // one file tree: a ":" is part of a name
#endif
    if (is_separator(*p) || drive) length = static_cast<std::size_t>(p - host_path) + 1;
  }
  return length;
}

}  // namespace driver
