// DOS paths: the texts the run builds from the /D text and a manual's 8.3
// name, split by the DOS rules, and their mapping onto the host's names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace driver {

/// Room for a path text: a drive, three parts of 255 bytes and ".OUT"
/// (2 + 3 x 255 + 4 = 771 bytes) and the NUL, so that a path put together
/// from the parts of any split path fits. A path built from a /D text, which
/// holds at most 255 bytes, and a 12-byte padded name needs only 268; a host
/// name is never longer than the DOS path it maps.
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
/// last dot. Second bytes of double-byte characters are never taken for a
/// separator or a dot. Directory, base name and extension are each cut to
/// 255 bytes.
PathParts split_path(const char* path);

/// The input path, `manual_directory` and the manual's `file_name` run
/// together, and the output path: the same drive, directory and base name
/// with ".OUT".
void build_paths(const char* manual_directory, const char* file_name, PathText& input_path, PathText& output_path);

/// How finding a name on the host came out: `unreadable` when a directory
/// that had to be listed could not be (not for want of the right to list
/// it: such a directory keeps to exact names).
enum class Lookup : std::uint8_t { found, missing, unreadable };

/// The name under which this host opens or creates a built DOS path, the
/// padding blanks of each 8.3 name removed. On POSIX the drive is dropped,
/// "\" made "/" and each component that is not found as it stands is
/// matched case-blind against what its directory holds; on Windows drive,
/// separators and case stay the system's. `found` unless a directory on the
/// way was `unreadable`; a name that is not there stays as built.
Lookup to_host_path(const char* dos_path, PathText& host_path);

/// The directory that holds a built path's last component, opened once for
/// a whole run: the manual, the probe for an earlier output and the copy are
/// all reached through it, so that a run reads and writes in one directory
/// whatever is renamed meanwhile.
struct HostDirectory {
  int handle = -1;        // POSIX: the directory; -1 once closed
  bool listable = false;  // POSIX: its entries can be read, and it can be synced
  PathText path{};        // its host path, empty for the current directory; on
                          // Windows the beginning of every name in it
};

/// Opens the directory part of `dos_path` (its drive and directory; the
/// current directory when it has none): `missing` when there is no such
/// directory or it may not be searched, `unreadable` when a directory on the
/// way could not be listed. A directory that may be searched but not read is
/// opened for searching only.
Lookup open_host_directory(const char* dos_path, HostDirectory& directory);

/// Lets go of the directory.
void close_host_directory(HostDirectory& directory);

/// What a name in `directory` is, following a symbolic link when `follow`:
/// for the probe for an earlier output, and for telling a user why a name
/// that opens is no manual.
enum class NameKind : std::uint8_t { none, file, directory, fifo, device, other, unknown };
NameKind kind_of(const HostDirectory& directory, const char* name, bool follow);

/// Room for a path shown to a user: the current directory's and a PathText.
inline constexpr std::size_t shown_path_capacity = 4096 + path_capacity;

/// The host path of `name` in `directory` as a user is shown it: absolute
/// where the current directory can be found, else as the run names it.
void shown_path(const HostDirectory& directory, const char* name, char (&shown)[shown_path_capacity]);

/// The host's name, in `directory`, of the last component of `dos_path`, its
/// padding removed: as it stands where that names an entry, else (POSIX) the
/// first entry in byte order that equals it case-blind, else as built. On
/// Windows the whole host path. `unreadable` when the directory had to be
/// listed and could not be.
Lookup host_name(const HostDirectory& directory, const char* dos_path, PathText& name);

}  // namespace driver
