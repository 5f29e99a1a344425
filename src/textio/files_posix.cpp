#include "textio/files.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "sjis/sjis.h"

namespace textio {

const int no_room_error = ENOSPC;
namespace {

constexpr mode_t new_file_mode = 0644;
constexpr mode_t any_write_permission = S_IWUSR | S_IWGRP | S_IWOTH;
// What a watch hears of: writes and truncations, and changes of mode, owner,
// times and links, among them the unlinking by a rename over the file or its
// removal, which `unchanged` weighs by the count of links. Not the run's own
// opens and reads.
constexpr unsigned watched_events = IN_MODIFY | IN_ATTRIB;

const host::Calls& calls() { return host::calls(); }

int descriptor_status(int handle, struct stat& st) {
  return host::retry_interrupted([&] { return calls().stat_at(handle, "", &st, AT_EMPTY_PATH); });
}

// Opened without O_NONBLOCK a FIFO would wait for its other end; once open,
// reads and writes block as usual.
bool make_blocking(int handle) {
  const int flags = host::retry_interrupted([&] { return calls().control(handle, F_GETFL, 0); });
  return flags >= 0 &&
         host::retry_interrupted([&] { return calls().control(handle, F_SETFL, flags & ~O_NONBLOCK); }) == 0;
}

int open_flags_common() { return O_CLOEXEC | O_NOCTTY | O_NONBLOCK; }

// Character sets whose terminals read ZOLK's bytes as they stand: Shift_JIS
// by its names, and plain ASCII (the C and POSIX locales).
bool shows_bytes_as_they_stand(const char* codeset) {
  constexpr const char* names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS",  "CP932",          "MS932",
                                   "WINDOWS-31J", "IBM-943",  "IBM-932", "ANSI_X3.4-1968", "ASCII",
                                   "US-ASCII"};
  for (const char* name : names) {
    if (::strcasecmp(codeset, name) == 0) return true;
  }
  return false;
}

iconv_t converter(void* handle) { return static_cast<iconv_t>(handle); }

const iconv_t no_converter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// Code points as iconv writes them: four bytes each, lowest first, no mark.
constexpr const char* code_points = "UTF-32LE";

// The terminal's converters other than the one of ZOLK's own texts, opened
// the first time a text needs one; one that cannot be had is not asked for
// again, and stays nullptr.
enum Wanted : std::uint8_t { user_to_points = 1, cp932_to_points = 2, points_to_terminal = 4 };

void* wanted_converter(Terminal& t, Wanted which) {
  void*& handle = which == user_to_points ? t.from_user : which == cp932_to_points ? t.from_cp932 : t.from_points;
  if ((t.tried & which) != 0) return handle;
  t.tried |= which;
  // Code points go to what the terminal reads: code page 932 where it is
  // shown bytes as they stand. The terminal's set is read only where it converts.
  iconv_t opened = no_converter;
  if (which == points_to_terminal) {
    opened = ::iconv_open(shows_bytes_as_they_stand(t.codeset) ? "CP932" : t.codeset, code_points);
  } else if (t.converts) {
    opened = ::iconv_open(code_points, which == user_to_points ? t.codeset : "CP932");
  }
  handle = opened == no_converter ? nullptr : opened;
  return handle;
}

// A code point in UTF-8, as the converter to UTF-8 writes it: how many bytes,
// 0 for a surrogate or what lies past U+10FFFF.
std::size_t utf8_bytes(char32_t code_point, unsigned char (&bytes)[4]) {
  if (code_point < 0x80) {
    bytes[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  const std::size_t size = code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
  constexpr unsigned char leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t i = size - 1; i > 0; --i) {
    bytes[i] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    code_point >>= 6;
  }
  bytes[0] = static_cast<unsigned char>(leads[size] | code_point);
  return size;
}

// An open of a file that is made again when a signal interrupts it; never
// one that creates a file, where the first call may already have made it.
int open_path(int directory, const char* path, int flags, mode_t mode = 0) {
  return host::retry_interrupted([&] { return calls().open_at(directory, path, flags, mode); });
}

int open_path(const char* path, int flags, mode_t mode = 0) { return open_path(AT_FDCWD, path, flags, mode); }

// A descriptor for reading an existing regular file, or -1, and the file's
// size in `size`. Never blocks on a FIFO and never creates anything.
int open_existing_for_reading(int directory, const char* path, long long& size) {
  int handle = open_path(directory, path, O_RDONLY | open_flags_common());
  if (handle < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
    // A lease another holds (a file server's) refuses the open that may not
    // wait until it is broken. Where the directory says a regular file stands,
    // nothing else can make an open wait, so it is made again, waiting.
    struct stat st;
    if (host::retry_interrupted([&] { return calls().stat_at(directory, path, &st, 0); }) == 0 && S_ISREG(st.st_mode)) {
      handle = open_path(directory, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
  }
  if (handle < 0) return -1;
  struct stat st;
  if (descriptor_status(handle, st) != 0 || !S_ISREG(st.st_mode) || !make_blocking(handle)) {
    calls().close(handle);
    return -1;
  }
  size = st.st_size;
  return handle;
}

// A descriptor for writing to `path`, emptied, or to a new file made with
// mode 0644 less the umask; -1 when the file is read-only or cannot be had.
int open_emptied_for_writing(const char* path) {
  for (;;) {
    int handle = open_path(path, O_WRONLY | open_flags_common());
    if (handle >= 0) {
      // A file without any write permission is read-only, also to root,
      // who could otherwise open and empty it.
      struct stat st;
      const bool usable = descriptor_status(handle, st) == 0 &&
                          (!S_ISREG(st.st_mode) ||
                           ((st.st_mode & any_write_permission) != 0 &&
                            host::retry_interrupted([&] { return calls().truncate(handle, 0); }) == 0)) &&
                          make_blocking(handle);
      if (usable) return handle;
      calls().close(handle);
      return -1;
    }
    if (errno != ENOENT) return -1;
    handle = calls().open_at(AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | open_flags_common(), new_file_mode);
    if (handle >= 0) {
      if (make_blocking(handle)) return handle;
      calls().close(handle);
      return -1;
    }
    // Made by someone else between the two calls: treat it as existing.
    if (errno != EEXIST) return -1;
  }
}

}  // namespace

void start_streams() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (host::retry_interrupted([&] { return calls().control(handle, F_GETFD, 0); }) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor, which is `handle` itself.
    const int null = open_path("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != handle) calls().close(null);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

TextStream* open_for_reading(const char* path) { return open_for_reading_in(AT_FDCWD, path); }

TextStream* open_for_reading_in(int directory, const char* name) {
  long long size = 0;
  const int handle = open_existing_for_reading(directory, name, size);
  return handle < 0 ? nullptr : adopt_file_for_reading(handle, size);
}

bool file_state(const TextStream& stream, FileState& state) {
  struct stat st;
  if (descriptor_status(stream.handle, st) != 0) return false;
  state.size = st.st_size;
  state.modified_seconds = st.st_mtim.tv_sec;
  state.modified_nanoseconds = st.st_mtim.tv_nsec;
  state.changed_seconds = st.st_ctim.tv_sec;
  state.changed_nanoseconds = st.st_ctim.tv_nsec;
  state.links = static_cast<long long>(st.st_nlink);
  return true;
}

// Whether the times of the file `handle` has open, once read, show every
// later change of it however soon it comes. Since Linux 6.13, tmpfs, ext4,
// XFS and Btrfs give a file whose times were read a change time of the
// finest grain at its next change, so none leaves the times as they were;
// there a watch would add only its cost, which is the kernel's letting go
// of it at the process's end: a grace period, a tenth of a millisecond
// alone and several milliseconds in a run of runs. ext2 and ext3 mounts
// keep the clock's tick and share ext4's magic: ext4 is told by the file's
// extents, which they cannot hold. Times of whole seconds (ext4's small
// inodes) show nothing within a second. And a write under way as the times
// were read has its time already, taken as it began, and changes bytes after
// it: a file changed in the last `settled_nanoseconds` may be so written, and
// only a watch sees such a write end.
bool times_show_every_change(int handle) {
  constexpr long long tmpfs = 0x01021994, ext4 = 0xEF53, xfs = 0x58465342, btrfs = 0x9123683E;
  constexpr long long settled_nanoseconds = 2'000'000'000;
  struct stat st;
  if (descriptor_status(handle, st) != 0 || st.st_ctim.tv_nsec == 0) return false;
  long long now_seconds = 0;
  long now_nanoseconds = 0;
  if (calls().clock_now(&now_seconds, &now_nanoseconds) != 0 ||
      (now_seconds - st.st_ctim.tv_sec) * 1'000'000'000 + (now_nanoseconds - st.st_ctim.tv_nsec) < settled_nanoseconds) {
    return false;
  }
  char release[65] = "";
  int major = 0, minor = 0;
  if (calls().kernel_release(release, sizeof release) != 0 || std::sscanf(release, "%d.%d", &major, &minor) != 2 ||
      major * 1000 + minor < 6 * 1000 + 13) {
    return false;
  }
  long long type = 0;
  if (host::retry_interrupted([&] { return calls().file_system_type(handle, &type); }) != 0) return false;
  if (type == tmpfs || type == xfs || type == btrfs) return true;
  int flags = 0;
  return type == ext4 && host::retry_interrupted([&] { return calls().file_flags(handle, &flags); }) == 0 &&
         (flags & FS_EXTENT_FL) != 0;
}

FileWatch watch_file(const TextStream& stream, const char* folder, const char* name) {
  if (times_show_every_change(stream.handle)) return {};
  const int handle = calls().watch_open();
  if (handle < 0) return {};
  char path[4096];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", stream.handle);
  int watched = calls().watch_add(handle, path, watched_events);
  if (watched >= 0) return {handle, watched};
  // A name is only as good as the file it names once watched: renamed over
  // before, it would watch another file.
  const std::size_t folder_length = std::strlen(folder);
  const char* between = folder_length > 0 && folder[folder_length - 1] != '/' ? "/" : "";
  const int length = std::snprintf(path, sizeof path, "%s%s%s", folder, between, name);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    watched = calls().watch_add(handle, path, watched_events);
  }
  struct stat open_file, named_file;
  if (watched >= 0 && descriptor_status(stream.handle, open_file) == 0 &&
      host::retry_interrupted([&] { return calls().stat_at(AT_FDCWD, path, &named_file, 0); }) == 0 &&
      named_file.st_dev == open_file.st_dev && named_file.st_ino == open_file.st_ino) {
    return {handle, watched};
  }
  if (watched >= 0) calls().watch_remove(handle, watched);
  calls().close(handle);
  return {};
}

void end_watch(FileWatch& watch, FileState& state) {
  if (watch.watched < 0) return;
  // Events of one kind in a row are merged into one, so the first few show
  // every kind the queue holds. None waiting, the read fails (EAGAIN).
  char events[1024];
  const long length =
      host::retry_interrupted([&] { return calls().read(watch.handle, events, sizeof events); });
  for (long at = 0; length > 0 && at + static_cast<long>(sizeof(inotify_event)) <= length;) {
    inotify_event event;
    std::memcpy(&event, events + at, sizeof event);
    if (event.mask == IN_ATTRIB) {
      state.seen_attributes = true;
    } else {
      state.seen_written = true;
    }
    at += static_cast<long>(sizeof event + event.len);
  }
  // Removed now, the watch is gone by the time the process ends and closes
  // its descriptor, which then has nothing to wait for.
  calls().watch_remove(watch.handle, watch.watched);
  watch.watched = -1;
}

TextStream* create_for_writing(const char* path) {
  const int handle = open_emptied_for_writing(path);
  return handle < 0 ? nullptr : adopt_for_writing(handle);
}

bool write_system_error(TextStream& s, int error) {
  // In the user's language, and in the character set of the user's locale,
  // which is the one the terminal's conversion reads; the process goes on in
  // the C locale.
  char text[256];
  ::setlocale(LC_ALL, "");
  std::snprintf(text, sizeof text, "%s", std::strerror(error));
  ::setlocale(LC_ALL, "C");
  return write_host_words(s, text);
}

bool prepare_standard_handle(int handle) {
  struct stat st;
  return descriptor_status(handle, st) == 0 && S_ISCHR(st.st_mode);
}

void open_terminal(Terminal& t) {
  if (t.codeset[0] == '\0') {
    // The locale's character set; the process goes on in the C locale.
    ::setlocale(LC_CTYPE, "");
    std::snprintf(t.codeset, sizeof t.codeset, "%s", ::nl_langinfo(CODESET));
    ::setlocale(LC_CTYPE, "C");
  }
  // Only the converter of ZOLK's own texts, which every terminal that
  // converts is shown, is opened now; the others when a text first needs one.
  if (shows_bytes_as_they_stand(t.codeset)) return;
  const iconv_t to_terminal = ::iconv_open(t.codeset, "CP932");
  if (to_terminal == no_converter) return;  // unknown here: the bytes as they stand
  t.to_terminal = to_terminal;
  t.converts = true;
  t.utf8 = ::strcasecmp(t.codeset, "UTF-8") == 0 || ::strcasecmp(t.codeset, "UTF8") == 0;
}

bool show_character(Terminal& t, const char* bytes, std::size_t length) {
  char* in = const_cast<char*>(bytes);
  char* out = t.shown + t.used;
  std::size_t in_left = length;
  std::size_t out_left = sizeof t.shown - t.used;
  const std::size_t done = ::iconv(converter(t.to_terminal), &in, &in_left, &out, &out_left);
  if (done == static_cast<std::size_t>(-1) || in_left != 0) {
    ::iconv(converter(t.to_terminal), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return false;
  }
  t.used = sizeof t.shown - out_left;
  return true;
}

std::size_t decode_character(Terminal& t, HostText encoding, const char* bytes, std::size_t length,
                             char32_t& code_point) {
  code_point = no_character;
  // Code page 932 a character at a time, by the terminal's own step, so that
  // a pair that is no character is one "?"; the user's set by its converter,
  // which takes one character into room for one.
  const bool cp932 = encoding == HostText::cp932;
  const std::size_t step = cp932 ? sjis::shown_character_size(bytes[0], length > 1 ? bytes[1] : '\0') : length;
  void* handle = wanted_converter(t, cp932 ? cp932_to_points : user_to_points);
  if (handle == nullptr) return cp932 ? step : 1;
  unsigned char unit[4];
  char* in = const_cast<char*>(bytes);
  char* out = reinterpret_cast<char*>(unit);
  std::size_t in_left = step;
  std::size_t out_left = sizeof unit;
  ::iconv(converter(handle), &in, &in_left, &out, &out_left);
  ::iconv(converter(handle), nullptr, nullptr, nullptr, nullptr);
  const std::size_t taken = step - in_left;
  if (out_left != 0 || taken == 0) return cp932 ? step : 1;
  code_point = static_cast<char32_t>(unit[0] | unit[1] << 8 | unit[2] << 16) | static_cast<char32_t>(unit[3]) << 24;
  return taken;
}

std::size_t show_code_point(Terminal& t, char32_t code_point) {
  if (t.utf8) {
    unsigned char bytes[4];
    const std::size_t size = utf8_bytes(code_point, bytes);
    if (size == 0 || size > sizeof t.shown - t.used) return 0;
    show_as_they_stand(t, reinterpret_cast<const char*>(bytes), size);
    return size;
  }
  if (wanted_converter(t, points_to_terminal) == nullptr) return 0;
  unsigned char unit[4] = {static_cast<unsigned char>(code_point), static_cast<unsigned char>(code_point >> 8),
                           static_cast<unsigned char>(code_point >> 16), static_cast<unsigned char>(code_point >> 24)};
  char* in = reinterpret_cast<char*>(unit);
  char* out = t.shown + t.used;
  std::size_t in_left = sizeof unit;
  std::size_t out_left = sizeof t.shown - t.used;
  const std::size_t done = ::iconv(converter(t.from_points), &in, &in_left, &out, &out_left);
  // Back to the initial state, a shift sequence with it, so that each
  // character stands alone.
  ::iconv(converter(t.from_points), nullptr, nullptr, &out, &out_left);
  if (done == static_cast<std::size_t>(-1) || in_left != 0) return 0;
  const std::size_t appended = sizeof t.shown - out_left - t.used;
  t.used += appended;
  return appended;
}

void show_as_they_stand(Terminal& t, const char* bytes, std::size_t length) {
  std::memcpy(t.shown + t.used, bytes, length);
  t.used += length;
}

bool flush_terminal(Terminal& t, int handle) {
  const bool ok = write_all(handle, t.shown, t.used);
  t.used = 0;
  return ok;
}

void close_terminal(Terminal& t) {
  for (void** handle : {&t.to_terminal, &t.from_user, &t.from_cp932, &t.from_points}) {
    if (*handle != nullptr) ::iconv_close(converter(*handle));
    *handle = nullptr;
  }
  t.tried = 0;
  t.converts = false;
  t.utf8 = false;
  t.opened = false;
}

}  // namespace textio
