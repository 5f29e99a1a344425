// The command: one run from the banner to the exit status, the document
// table, the DOS path rules and every console message.
#pragma once

#include <array>
#include <cstddef>

namespace driver {

/// One manual ZOLK knows: its padded 8.3 file name and its Shift_JIS title.
struct DocumentEntry {
  const char* file_name;
  const char* title;
};

inline constexpr std::size_t document_count = 5;
extern const std::array<DocumentEntry, document_count> document_table;

/// Room for a built path: a directory text of 255 bytes, a file name and more.
inline constexpr std::size_t path_capacity = 772;
using PathText = std::array<char, path_capacity>;

inline constexpr std::size_t part_capacity = 256;

/// A DOS path in its four parts; each a NUL-terminated text.
struct PathParts {
  std::array<char, 3> drive;
  std::array<char, part_capacity> directory;
  std::array<char, part_capacity> base_name;
  std::array<char, part_capacity> extension;
};

/// Splits `path`: a drive when its second byte is ":", the directory up to
/// its last "\" or "/", the last component's base name and its extension
/// from the last dot. Trail bytes of double-byte characters are never taken
/// for a separator or a dot. Directory, base name and extension are each cut
/// to 255 bytes.
PathParts split_path(const char* path);

/// The input path, `manual_directory` and the entry's file name run
/// together, and the output path, the same drive, directory and base name
/// with ".OUT".
void build_paths(const char* manual_directory, const DocumentEntry& document, PathText& input_path,
                 PathText& output_path);

/// The whole run. Returns the exit status, or ends the process itself on a
/// failure that it reports.
int run(int argc, char** argv, char** environment);

}  // namespace driver
