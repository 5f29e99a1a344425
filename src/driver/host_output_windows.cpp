#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <signal.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/host.h"
#include "pagination/pagination.h"

// The output appears whole or not at all: the copy goes to a new file under a
// hidden temporary name in the output's directory, is flushed to the disk,
// and is then moved to the output's name, which MoveFileEx never does over
// an existing file. The temporary name is removed on every failure and on
// Ctrl-C or Ctrl-Break.
namespace driver {
namespace {

char signal_temp_path[sizeof PendingOutput::temp_path];
volatile sig_atomic_t signal_temp_path_set = 0;

extern "C" void remove_temp_and_die(int signal_number) {
  if (signal_temp_path_set) ::DeleteFileA(signal_temp_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void directory_of(const char* path, char* directory, std::size_t capacity) {
  const char* cut = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (pagination::is_lead_byte(static_cast<std::uint8_t>(*p)) && p[1] != '\0') {
      ++p;
    } else if (*p == '\\' || *p == '/' || (*p == ':' && p == path + 1)) {
      cut = p;
    }
  }
  // Up to and including the last separator: empty for the current directory.
  const int length = cut == nullptr ? 0 : static_cast<int>(cut - path + 1);
  std::snprintf(directory, capacity, "%.*s", length, path);
}

}  // namespace

OutputResult create_pending_output(const char* host_path, PendingOutput& out, bool) {
  out.handle = -1;
  out.temp_path[0] = '\0';
  std::snprintf(out.final_path, sizeof out.final_path, "%s", host_path);
  directory_of(host_path, out.directory, sizeof out.directory);

  const DWORD attributes = ::GetFileAttributesA(host_path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OutputResult::failed : OutputResult::exists;
  }

  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::snprintf(out.temp_path, sizeof out.temp_path, "%s.zolk-%d-%u.tmp", out.directory, ::_getpid(),
                  attempt++);
    // Shared for deleting, so that the file can be renamed while it is open.
    const HANDLE file = ::CreateFileA(out.temp_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      out.temp_path[0] = '\0';
      return OutputResult::failed;
    }
    out.handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (out.handle < 0) {
      ::CloseHandle(file);
      ::DeleteFileA(out.temp_path);
      out.temp_path[0] = '\0';
      return OutputResult::failed;
    }
    std::memcpy(signal_temp_path, out.temp_path, std::strlen(out.temp_path) + 1);
    signal_temp_path_set = 1;
    ::signal(SIGINT, remove_temp_and_die);
    ::signal(SIGBREAK, remove_temp_and_die);
    ::signal(SIGTERM, remove_temp_and_die);
    return OutputResult::done;
  }
  out.temp_path[0] = '\0';
  return OutputResult::failed;
}

OutputResult publish_pending_output(PendingOutput& out) {
  if (::_commit(out.handle) != 0) return OutputResult::failed;
  if (::MoveFileExA(out.temp_path, out.final_path, MOVEFILE_WRITE_THROUGH)) {
    signal_temp_path_set = 0;
    out.temp_path[0] = '\0';
    return OutputResult::done;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return OutputResult::failed;
  const DWORD attributes = ::GetFileAttributesA(out.final_path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
             ? OutputResult::failed
             : OutputResult::exists;
}

void remove_pending_output(PendingOutput& out) {
  if (out.temp_path[0] != '\0') {
    signal_temp_path_set = 0;
    ::DeleteFileA(out.temp_path);
    out.temp_path[0] = '\0';
  }
}

}  // namespace driver
