// The command: one run from the banner to the exit status, the document
// table, the DOS path rules and every console message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

/// The name under which this host opens or creates a built DOS path: drive
/// dropped, "\" made "/", the padding blanks of each 8.3 name removed, and
/// each component matched case-blind against what the directory holds.
void to_host_path(const char* dos_path, PathText& host_path);

/// How making the output came out.
enum class OutputResult : std::uint8_t { done, exists, failed };

/// An output being written: the descriptor of its still unpublished copy.
struct PendingOutput {
  int handle;
  char final_path[path_capacity];
  char directory[path_capacity];
  char temp_path[path_capacity + 48];  // empty while the copy has no name
};

/// Starts the copy for `host_path` in that path's directory, without a name
/// or under a temporary one; never opens what already stands at the path
/// (`exists`; `failed` for a directory or when nothing can be created).
OutputResult create_pending_output(const char* host_path, PendingOutput& out,
                                   bool unnamed_allowed = true);

/// Flushes the copy to the device and gives it the output's name, never
/// replacing an entry that appeared there meanwhile (`exists`).
OutputResult publish_pending_output(PendingOutput& out);

/// Removes the temporary name, if the copy has one; the caller closes the
/// descriptor.
void remove_pending_output(PendingOutput& out);

/// The whole run. Returns the exit status, or ends the process itself on a
/// failure that it reports.
int run(int argc, char** argv, char** environment);

}  // namespace driver
