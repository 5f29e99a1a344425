#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "driver/host_output.h"
#include "driver/host_paths.h"
#include "textio/textio.h"

// The output appears whole or not at all: the copy goes to a new file under a
// hidden temporary name in the output's directory, is flushed to the disk,
// and is then moved to the output's name, which MoveFileEx never does over
// an existing file. Until then the temporary is marked for deletion, so the
// system removes it however the process ends: a failure, Ctrl-C, Ctrl-Break,
// a closed console or a killed process. The mark is cleared just before the
// move.
namespace driver {
namespace {

bool mark_for_deletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

HANDLE file_of(const PendingOutput& out) { return reinterpret_cast<HANDLE>(::_get_osfhandle(out.handle)); }

}  // namespace

EntryKind entry_at(const char* host_path) {
  const DWORD attributes = ::GetFileAttributesA(host_path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::other;
}

OutputResult create_pending_output(const char* host_path, PendingOutput& out, bool) {
  const OutputResult state = start_pending_output(host_path, out);
  if (state != OutputResult::done) return state;

  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::snprintf(out.temp_name, sizeof out.temp_name, "%.*s.zolk-%d-%u.tmp", static_cast<int>(out.name_offset),
                  out.final_path, ::_getpid(), attempt++);
    // Shared for deleting, so that the file can be moved while it is open.
    const HANDLE file = ::CreateFileA(out.temp_name, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    if (mark_for_deletion(file, true)) {
      out.handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
      if (out.handle >= 0) return OutputResult::done;
    }
    ::CloseHandle(file);
    ::DeleteFileA(out.temp_name);
    break;
  }
  out.temp_name[0] = '\0';
  return OutputResult::failed;
}

OutputResult publish_pending_output(PendingOutput& out) {
  if (textio::system_layer().sync(out.handle) != 0) return OutputResult::failed;
  if (!mark_for_deletion(file_of(out), false)) return OutputResult::failed;
  if (::MoveFileExA(out.temp_name, out.final_path, MOVEFILE_WRITE_THROUGH)) {
    out.temp_name[0] = '\0';
    return OutputResult::done;
  }
  const DWORD error = ::GetLastError();
  mark_for_deletion(file_of(out), true);
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return OutputResult::failed;
  return entry_at(out.final_path) == EntryKind::directory ? OutputResult::failed : OutputResult::exists;
}

void remove_pending_output(PendingOutput& out) {
  if (out.temp_name[0] != '\0') {
    // Marked, it goes with the descriptor; a name left unmarked goes now.
    ::DeleteFileA(out.temp_name);
    out.temp_name[0] = '\0';
  }
}

}  // namespace driver
