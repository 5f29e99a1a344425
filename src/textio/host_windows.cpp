#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "textio/host_files.h"

// Files through the C runtime's low-level calls, always in binary mode: the
// text translation above is ZOLK's own, so the bytes are those of every other
// host.
namespace textio {
namespace {

long host_read(int handle, void* bytes, std::size_t count) {
  const unsigned n = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
  return ::_read(handle, bytes, n);
}

long host_write(int handle, const void* bytes, std::size_t count) {
  const unsigned n = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
  return ::_write(handle, bytes, n);
}

// No gathered write on Windows: the ranges go one call each, and a call
// that falls short ends the count there.
long host_write_gathered(int handle, const ByteRange* ranges, std::size_t count) {
  long total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const long n = host_write(handle, ranges[i].bytes, ranges[i].length);
    if (n < 0) return total > 0 ? total : n;
    total += n;
    if (static_cast<std::size_t>(n) < ranges[i].length) break;
  }
  return total;
}

int host_close(int handle) { return ::_close(handle); }

int host_sync(int handle) { return ::_commit(handle); }

}  // namespace

const SystemLayer& host_system_layer() {
  static const SystemLayer layer{host_read, host_write_gathered, host_close, host_sync};
  return layer;
}

// Windows has no signal for a closed pipe or a size limit: a write there
// fails by itself. Standard handles that are missing fail every write.
void start_streams() {}

int open_existing_for_reading(const char* path) {
  const int handle = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (handle < 0) return -1;
  struct _stat64 st;
  if (::_fstat64(handle, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    system_layer().close(handle);
    return -1;
  }
  return handle;
}

int open_emptied_for_writing(const char* path) {
  // A read-only file is never opened for writing, whoever runs the program.
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return -1;
  int handle = ::_open(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (handle >= 0) {
    if (::_chsize_s(handle, 0) == 0) return handle;
    ::_close(handle);
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// A console shows UTF-16: written with WriteConsoleW, the Japanese shows
// whatever the console's code page. ZOLK's own texts are code page 932; a
// user's text came in the ANSI code page, as the command line did.
namespace {

constexpr std::size_t shown_units = sizeof Terminal::shown / sizeof(wchar_t);

wchar_t* units(Terminal& t) { return reinterpret_cast<wchar_t*>(t.shown); }

HANDLE console_of(int handle) { return reinterpret_cast<HANDLE>(::_get_osfhandle(handle)); }

bool append_converted(Terminal& t, unsigned code_page, const char* bytes, std::size_t length) {
  const std::size_t room = shown_units - t.used;
  if (length > 0x7FFFFFFF || room == 0) return false;
  const int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length),
                                      units(t) + t.used, static_cast<int>(room));
  if (n <= 0) return false;
  t.used += static_cast<std::size_t>(n);
  return true;
}

}  // namespace

bool is_terminal(int handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(console_of(handle), &mode) != 0;
}

void open_terminal(Terminal& t) { t.converts = true; }

bool show_character(Terminal& t, const char* bytes, std::size_t length) {
  return append_converted(t, 932, bytes, length);
}

bool show_user_text(Terminal& t, int handle, const char* bytes, std::size_t length) {
  if (!append_converted(t, CP_ACP, bytes, length)) return false;
  flush_terminal(t, handle);  // shown, even if the console failed it
  return true;
}

bool flush_terminal(Terminal& t, int handle) {
  bool ok = true;
  for (std::size_t at = 0; at < t.used;) {
    DWORD written = 0;
    if (!::WriteConsoleW(console_of(handle), units(t) + at, static_cast<DWORD>(t.used - at), &written, nullptr) ||
        written == 0) {
      ok = false;
      break;
    }
    at += written;
  }
  t.used = 0;
  return ok;
}

void close_terminal(Terminal& t) {
  t.converts = false;
  t.opened = false;
}

bool prepare_standard_handle(int handle) {
  // Standard output and error carry ZOLK's own CR LF, so the runtime must
  // not add its own.
  ::_setmode(handle, _O_BINARY);
  struct _stat64 st;
  return ::_fstat64(handle, &st) == 0 && (st.st_mode & _S_IFCHR) != 0;
}

}  // namespace textio
