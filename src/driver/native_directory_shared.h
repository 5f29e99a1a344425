// What each host's native directory (native_directory_posix.cpp,
// native_directory_windows.cpp) shares: how a DOS path is taken in before it
// is mapped.
#pragma once

#include <cstddef>
#include <cstring>

#include "driver/dos_path.h"

namespace driver {

/// `dos_path` copied into `room`, cut to what it holds, so that every name
/// mapped from it fits a PathText too.
inline const char* bounded_copy(const char* dos_path, PathText& room) {
  std::size_t length = std::strlen(dos_path);
  if (length >= room.size()) length = room.size() - 1;
  std::memcpy(room.data(), dos_path, length);
  room[length] = '\0';
  return room.data();
}

}  // namespace driver
