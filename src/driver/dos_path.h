// DOS paths as text: the texts the run builds from the /D text and a
// manual's 8.3 name, and the DOS rules that split them. Nothing here asks
// the system anything; what a path names on this machine is
// "native_directory.h"'s business.
#pragma once

#include <array>
#include <cstddef>

namespace driver {

/// Room for a path text: a drive, three parts of 255 bytes and ".OUT"
/// (2 + 3 x 255 + 4 = 771 bytes) and the NUL, so that a path put together
/// from the parts of any split path fits. A path built from a /D text, which
/// holds at most 255 bytes, and a 12-byte padded name needs only 268; a
/// native name is never longer than the DOS path it maps.
inline constexpr std::size_t path_capacity = 772;
using PathText = std::array<char, path_capacity>;

/// Room for one part of a split path: 255 bytes and the NUL.
inline constexpr std::size_t part_capacity = 256;

/// A DOS path in its four parts; each a NUL-terminated text.
struct PathParts {
  std::array<char, 3> drive;
  std::array<char, part_capacity> directory;
  std::array<char, part_capacity> base_name;
  std::array<char, part_capacity> extension;
};

/// "\" and "/": both separate the components of a DOS path.
constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

/// The drive rule: a path names a drive when its second byte is ":", whatever
/// its first byte is. Only the second byte is tested.
constexpr bool has_drive(const char* path) { return path[0] != '\0' && path[1] == ':'; }

/// Splits `path`: a drive by the drive rule, the directory up to its last
/// "\" or "/", the last component's base name and its extension from the
/// last dot. A lead byte takes the next byte as its second only where that
/// can be one (`sjis::path_character_size`), so a "\" after it is never a
/// separator, while a "/" or a dot after it is what it is. Directory, base name and extension are each cut to
/// 255 bytes.
PathParts split_path(const char* path);

/// The input path, `manual_directory` and the manual's `file_name` run
/// together, and the output path: the same drive, directory and base name
/// with ".OUT".
void build_paths(const char* manual_directory, const char* file_name, PathText& input_path, PathText& output_path);

/// The end of the path component that starts at `p`: the next separator or
/// the NUL, found a character at a time so that a second byte of 0x5C stays
/// inside it.
const char* component_end(const char* p);

/// Where the last component of `path` begins: behind its drive and its last
/// separator.
const char* last_component(const char* path);

/// The drive and directory of `path`, all before its last component, cut to
/// what a PathText holds.
void directory_part(const char* path, PathText& part);

/// The padding rule: writes the path component [begin, end) into `out`
/// without the padding of an 8.3 name, the blanks before its last dot and
/// the blanks at its end. A component of blanks only is no padded name and
/// stays as it stands. Returns the bytes written.
std::size_t strip_padding(const char* begin, const char* end, char* out);

}  // namespace driver
