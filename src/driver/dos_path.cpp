#include "driver/dos_path.h"

#include <cstring>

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

// The path step within [p, end): a character never reaches past the end.
std::size_t step_within(const char* p, const char* end) {
  const std::size_t n = sjis::path_character_size(p);
  return n == 2 && p + 1 >= end ? 1 : n;
}

// Where [from, to) ends once the blanks at its end are dropped.
const char* without_trailing_blanks(const char* from, const char* to) {
  const char* kept = from;
  for (const char* p = from; p < to;) {
    const std::size_t n = step_within(p, to);
    if (n == 2 || *p != ' ') kept = p + n;
    p += n;
  }
  return kept;
}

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
    n = sjis::path_character_size(p);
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

const char* component_end(const char* p) {
  while (*p != '\0' && !is_separator(*p)) p += sjis::path_character_size(p);
  return p;
}

const char* last_component(const char* path) {
  const char* p = has_drive(path) ? path + 2 : path;
  const char* component = p;
  for (std::size_t n; *p != '\0'; p += n) {
    n = sjis::path_character_size(p);
    if (n == 1 && is_separator(*p)) component = p + 1;
  }
  return component;
}

void directory_part(const char* path, PathText& part) {
  const std::size_t length = static_cast<std::size_t>(last_component(path) - path);
  const std::size_t kept = length < path_capacity ? length : path_capacity - 1;
  std::memcpy(part.data(), path, kept);
  part[kept] = '\0';
}

std::size_t strip_padding(const char* begin, const char* end, char* out) {
  const char* last_dot = nullptr;
  for (const char* p = begin; p < end; p += step_within(p, end)) {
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
  if (n == 0) {
    // Blanks only: no 8.3 name, so nothing to strip. Emptied, the component
    // would be gone, and a relative path would become absolute.
    n = static_cast<std::size_t>(end - begin);
    std::memcpy(out, begin, n);
  }
  return n;
}

}  // namespace driver
