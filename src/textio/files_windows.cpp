#include "textio/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "host/host.h"
#include "sjis/sjis.h"

namespace textio {

const int no_room_error = ERROR_DISK_FULL;
namespace {

const host::Calls& calls() { return host::calls(); }

// A descriptor for reading an existing regular file, or -1, and the file's
// size in `size`.
int open_existing_for_reading(const char* path, long long& size) {
  const int handle = calls().open(path, _O_RDONLY, 0);
  if (handle < 0) return -1;
  struct _stat64 st;
  if (calls().status(handle, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    calls().close(handle);
    return -1;
  }
  size = st.st_size;
  return handle;
}

// A descriptor for writing to `path`, emptied, or to a new file; -1 when the
// file is read-only or cannot be had. A read-only file is never opened for
// writing, whoever runs the program.
int open_emptied_for_writing(const char* path) {
  const unsigned long attributes = calls().attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return -1;
  const int handle = calls().open(path, _O_WRONLY, 0);
  if (handle >= 0) {
    if (calls().truncate(handle, 0) == 0) return handle;
    calls().close(handle);
    return -1;
  }
  if (errno != ENOENT) return -1;
  return calls().open(path, _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
}

}  // namespace

// Windows has no signal for a closed pipe or a size limit: a write there
// fails by itself. Standard handles that are missing fail every write.
void start_streams() {}

TextStream* open_for_reading(const char* path) {
  long long size = 0;
  const int handle = open_existing_for_reading(path, size);
  return handle < 0 ? nullptr : adopt_file_for_reading(handle, size);
}

TextStream* open_for_reading_in(int, const char* name) { return open_for_reading(name); }

// The last-write time to the system's 100 nanoseconds, so that a manual
// saved again within the same second still shows as changed.
bool file_state(const TextStream& stream, FileState& state) {
  state = FileState{};
  long long written = 0;
  if (!calls().size_and_write_time(stream.handle, &state.size, &written)) return false;
  state.modified_seconds = written / 10'000'000;
  state.modified_nanoseconds = written % 10'000'000 * 100;
  return true;
}

// No watch: the last-write time tells, to 100 nanoseconds.
FileWatch watch_file(const TextStream&, const char*, const char*) { return {}; }

void end_watch(FileWatch&, FileState&) {}

TextStream* create_for_writing(const char* path) {
  const int handle = open_emptied_for_writing(path);
  return handle < 0 ? nullptr : adopt_for_writing(handle);
}

// A console shows UTF-16: written with WriteConsoleW, the Japanese shows
// whatever the console's code page. ZOLK's own texts are code page 932; a
// user's text came in the ANSI code page, as the command line did.
namespace {

constexpr std::size_t shown_units = sizeof Terminal::shown / sizeof(wchar_t);

wchar_t* units(Terminal& t) { return reinterpret_cast<wchar_t*>(t.shown); }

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

void open_terminal(Terminal& t) { t.converts = true; }

bool show_character(Terminal& t, const char* bytes, std::size_t length) {
  return append_converted(t, 932, bytes, length);
}

// Code page 932 by the terminal's own step, so that a pair that is no
// character is one "?"; the ANSI code page by the shortest start of `bytes`
// that it reads as one character (a lead byte alone reads as none).
std::size_t decode_character(Terminal&, HostText encoding, const char* bytes, std::size_t length,
                             char32_t& code_point) {
  code_point = no_character;
  const bool cp932 = encoding == HostText::cp932;
  const std::size_t step = sjis::shown_character_size(bytes[0], length > 1 ? bytes[1] : '\0');
  const unsigned code_page = cp932 ? 932 : CP_ACP;
  for (std::size_t size = cp932 ? step : 1; size <= (cp932 ? step : 4) && size <= length; ++size) {
    wchar_t unit[2];
    const int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), unit, 2);
    if (n == 1 && (unit[0] < 0xD800 || unit[0] > 0xDFFF)) {
      code_point = unit[0];
      return size;
    }
    if (n == 2 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
      code_point = 0x10000 + ((static_cast<char32_t>(unit[0]) - 0xD800) << 10) + (unit[1] - 0xDC00);
      return size;
    }
    if (n != 0) break;  // more than one character: the first byte stands alone
  }
  return cp932 ? step : 1;
}

std::size_t show_code_point(Terminal& t, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF) || t.used + 2 > shown_units) return 0;
  if (code_point < 0x10000) {
    units(t)[t.used++] = static_cast<wchar_t>(code_point);
    return 1;
  }
  units(t)[t.used++] = static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
  units(t)[t.used++] = static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
  return 2;
}

void show_as_they_stand(Terminal& t, const char* bytes, std::size_t length) {
  if (!append_converted(t, 932, bytes, length)) append_converted(t, 932, "?", 1);
}

bool flush_terminal(Terminal& t, int handle) {
  bool ok = true;
  for (std::size_t at = 0; at < t.used;) {
    const long written = calls().write_console(handle, units(t) + at, t.used - at);
    if (written <= 0) {
      ok = false;
      break;
    }
    at += static_cast<std::size_t>(written);
  }
  t.used = 0;
  return ok;
}

void close_terminal(Terminal& t) {
  t.converts = false;
  t.opened = false;
}

bool write_system_error(TextStream& s, int error) {
  // The system's text in the user's language, in the ANSI code page, as the
  // user's own texts come; without the line end the system puts after it.
  wchar_t wide[256];
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), 0, wide, sizeof wide / sizeof *wide, nullptr);
  while (n > 0 && (wide[n - 1] == L'\n' || wide[n - 1] == L'\r' || wide[n - 1] == L' ' || wide[n - 1] == L'.')) --n;
  char text[512];
  int length = n == 0 ? 0
                      : ::WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), text, sizeof text - 1, nullptr,
                                              nullptr);
  if (length <= 0) length = std::snprintf(text, sizeof text, "error %d", error);
  text[length] = '\0';
  return write_host_words(s, text);
}

bool prepare_standard_handle(int handle) {
  // Standard output and error carry ZOLK's own CR LF, so the runtime must
  // not add its own.
  host::use_binary_mode(handle);
  struct _stat64 st;
  return calls().status(handle, &st) == 0 && (st.st_mode & _S_IFCHR) != 0;
}

}  // namespace textio
