#include "host/host.h"

#include "host/own_calls.h"

#include <fcntl.h>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

// The C runtime's low-level calls, always in binary mode: the text
// translation above them is ZOLK's own, so the bytes are those of every other
// host. Handles of the system are reached through the runtime's descriptors.
namespace host {
namespace {

// The runtime moves at most this much in one call.
constexpr std::size_t most_per_call = 0x40000000u;

HANDLE system_handle(int handle) { return reinterpret_cast<HANDLE>(::_get_osfhandle(handle)); }

unsigned capped(std::size_t count) {
  return static_cast<unsigned>(count > most_per_call ? most_per_call : count);
}

// The name of a found entry, cut to `size` with its end.
void found_name(const WIN32_FIND_DATAA& found, char* name, std::size_t size) {
  if (size == 0) return;
  std::size_t length = 0;
  while (length + 1 < size && found.cFileName[length] != '\0') ++length;
  std::memcpy(name, found.cFileName, length);
  name[length] = '\0';
}

}  // namespace

long host_read(int handle, void* bytes, std::size_t count) { return ::_read(handle, bytes, capped(count)); }

// No gathered write on Windows: the ranges go one call each, and a call that
// falls short ends the count there.
long host_write_gathered(int handle, const ByteRange* ranges, std::size_t count) {
  long total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const long n = ::_write(handle, ranges[i].bytes, capped(ranges[i].length));
    if (n < 0) return total > 0 ? total : n;
    total += n;
    if (static_cast<std::size_t>(n) < ranges[i].length) break;
  }
  return total;
}

int host_close(int handle) { return ::_close(handle); }

int host_sync(int handle) { return ::_commit(handle); }

bool host_is_terminal(int handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(system_handle(handle), &mode) != 0;
}

char* host_working_directory(char* path, std::size_t size) {
  return ::_getcwd(path, static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
}

int host_terminal_width(int handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(system_handle(handle), &info)) return -1;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int host_open(const char* path, int flags, int mode) {
  return ::_open(path, flags | _O_BINARY | _O_NOINHERIT, mode);
}

int host_status(int handle, struct _stat64* status) { return ::_fstat64(handle, status); }

int host_truncate(int handle, long long length) { return ::_chsize_s(handle, length); }

unsigned long host_attributes(const char* path) { return ::GetFileAttributesA(path); }

int host_create_new(const char* path) {
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (handle < 0) {
    ::CloseHandle(file);
    ::DeleteFileA(path);
  }
  return handle;
}

bool host_mark_for_deletion(int handle, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(system_handle(handle), FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

int host_open_unshared(const char* path) {
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  // A link or a folder is no file of its own to remove.
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error);
    return -1;
  }
  const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (handle < 0) ::CloseHandle(file);
  return handle;
}

void* host_find_first(const char* pattern, char* name, std::size_t size) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  found_name(found, name, size);
  return search;
}

bool host_find_next(void* search, char* name, std::size_t size) {
  WIN32_FIND_DATAA found;
  if (!::FindNextFileA(static_cast<HANDLE>(search), &found)) return false;
  found_name(found, name, size);
  return true;
}

bool host_find_close(void* search) { return ::FindClose(static_cast<HANDLE>(search)) != 0; }

bool host_move(const char* from, const char* to) { return ::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0; }

bool host_remove(const char* path) { return ::DeleteFileA(path) != 0; }

long host_write_console(int handle, const wchar_t* units, std::size_t count) {
  DWORD written = 0;
  const DWORD asked = static_cast<DWORD>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
  if (!::WriteConsoleW(system_handle(handle), units, asked, &written, nullptr)) return -1;
  return static_cast<long>(written);
}

bool host_size_and_write_time(int handle, long long* size, long long* written) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(system_handle(handle), &information)) return false;
  const auto joined = [](unsigned long high, unsigned long low) {
    return static_cast<long long>((static_cast<unsigned long long>(high) << 32) | low);
  };
  *size = joined(information.nFileSizeHigh, information.nFileSizeLow);
  *written = joined(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
  return true;
}

unsigned long host_full_path(const char* name, char* path, std::size_t size) {
  return ::GetFullPathNameA(name, static_cast<DWORD>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), path, nullptr);
}

bool host_same_file(int handle, const char* path) {
  BY_HANDLE_FILE_INFORMATION open_file, named_file;
  if (!::GetFileInformationByHandle(system_handle(handle), &open_file)) return false;
  const HANDLE named = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(named, &named_file) != 0;
  ::CloseHandle(named);
  // Both names are in one folder, so on one volume, whose serial Wine forgets
  // for a handle once its file is moved: the file's index alone tells it.
  return known && open_file.nFileIndexHigh == named_file.nFileIndexHigh &&
         open_file.nFileIndexLow == named_file.nFileIndexLow;
}

int last_error() { return static_cast<int>(::GetLastError()); }

// The runtime's EPIPE, or the system's word for a pipe whose reader closed it.
bool is_closed_pipe(int error) { return error == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE; }

void use_binary_mode(int handle) { ::_setmode(handle, _O_BINARY); }

}  // namespace host
