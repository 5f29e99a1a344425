// What a built DOS path names on this machine: the run's one directory, the
// native names in it, what stands at a name, and the paths messages show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/dos_path.h"

namespace driver {

/// How finding a name came out: `unreadable` when a directory that had to
/// be listed could not be (not for want of the right to list it: such a
/// directory keeps to exact names).
enum class Lookup : std::uint8_t { found, missing, unreadable };

/// The native name under which a built DOS path is opened or created, the
/// padding blanks of each 8.3 name removed. On POSIX the drive is dropped,
/// "\" made "/" and each component that is not found as it stands is
/// matched case-blind against what its directory holds; on Windows drive,
/// separators and case stay the system's. `found` unless a directory on the
/// way was `unreadable`; a name that is not there stays as built.
Lookup to_native_path(const char* dos_path, PathText& native_path);

/// The directory that holds a built path's last component, opened once for
/// a whole run: the manual, the probe for an earlier output and the copy are
/// all reached through it, so that a run reads and writes in one directory
/// whatever is renamed meanwhile.
struct NativeDirectory {
  int handle = -1;        // POSIX: the directory; -1 once closed
  bool listable = false;  // POSIX: its entries can be read, and it can be synced
  PathText path{};        // its native path, empty for the current directory; on
                          // Windows the beginning of every name in it
};

/// Opens the directory part of `dos_path` (its drive and directory; the
/// current directory when it has none): `missing` when there is no such
/// directory or it may not be searched, `unreadable` when a directory on the
/// way could not be listed. A directory that may be searched but not read is
/// opened for searching only.
Lookup open_native_directory(const char* dos_path, NativeDirectory& directory);

/// Lets go of a directory opened besides the run's own, which the process's
/// end lets go of.
void close_native_directory(NativeDirectory& directory);

/// What stands at a name: `unknown` when the system cannot tell.
enum class NameKind : std::uint8_t { none, file, directory, fifo, device, other, unknown };

/// What the entry `name` in `directory` is itself, a symbolic link not
/// followed (`other`): for the probe for an earlier output and the copy's
/// name, where a dangling link counts as much as a file.
NameKind kind_of_entry(const NativeDirectory& directory, const char* name);

/// What opening `name` in `directory` reaches, symbolic links followed: for
/// telling a user why a name that opens is no manual.
NameKind kind_of_target(const NativeDirectory& directory, const char* name);

/// Room for a path shown to a user: the current directory's and a PathText.
inline constexpr std::size_t shown_path_capacity = 4096 + path_capacity;

/// The native path of `name` in `directory` as a user is shown it: absolute
/// where the current directory can be found, else as the run names it, and
/// tidy: no "." component and no doubled separator inside.
void shown_path(const NativeDirectory& directory, const char* name, char (&shown)[shown_path_capacity]);

/// The native name, in `directory`, of the last component of `dos_path`,
/// its padding removed: as it stands where that names an entry, else (POSIX)
/// the first entry in byte order that equals it case-blind, else as built.
/// On Windows the whole native path. `unreadable` when the directory had to
/// be listed and could not be.
Lookup native_name(const NativeDirectory& directory, const char* dos_path, PathText& name);

/// Whether an entry that equals the native `name` case-blind, but not byte
/// for byte, stands in `directory`: `found`, `missing` (also where the
/// directory may not be listed and keeps to exact names), or `unreadable`.
Lookup other_case_of(const NativeDirectory& directory, const char* name);

/// Calls `visit` with `context` and the name of each entry of `directory`
/// (none where it may not be listed); `unreadable` when the listing failed
/// on the way.
Lookup for_each_entry(const NativeDirectory& directory, void (*visit)(void* context, const char* name), void* context);

}  // namespace driver
