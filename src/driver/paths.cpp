#include "driver/driver.h"

#include <cstring>

#include "driver/host_paths.h"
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

}  // namespace

PathParts split_path(const char* path) {
  PathParts parts{};
  const char* rest = path;
  if (path[0] != '\0' && path[1] == ':') {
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

void build_paths(const char* manual_directory, const DocumentEntry& document, PathText& input_path,
                 PathText& output_path) {
  std::size_t length = 0;
  input_path[0] = '\0';
  append(input_path, length, manual_directory);
  append(input_path, length, document.file_name);

  const PathParts parts = split_path(input_path.data());
  length = 0;
  output_path[0] = '\0';
  append(output_path, length, parts.drive.data());
  append(output_path, length, parts.directory.data());
  append(output_path, length, parts.base_name.data());
  append(output_path, length, output_extension);
}

}  // namespace driver
