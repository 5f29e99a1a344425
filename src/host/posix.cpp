#include "host/host.h"

#include "host/own_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2, snprintf

namespace host {

long host_read(int handle, void* bytes, std::size_t count) { return ::read(handle, bytes, count); }

long host_write_gathered(int handle, const ByteRange* ranges, std::size_t count) {
  iovec vectors[range_slots];
  if (count > range_slots) count = range_slots;
  for (std::size_t i = 0; i < count; ++i) vectors[i] = {const_cast<char*>(ranges[i].bytes), ranges[i].length};
  return ::writev(handle, vectors, static_cast<int>(count));
}

int host_close(int handle) { return ::close(handle); }

int host_sync(int handle) { return ::fsync(handle); }

bool host_is_terminal(int handle) { return ::isatty(handle) == 1; }

char* host_working_directory(char* path, std::size_t size) { return ::getcwd(path, size); }

int host_terminal_width(int handle) {
  struct winsize size;
  return ::ioctl(handle, TIOCGWINSZ, &size) == 0 ? size.ws_col : -1;
}

int host_open_at(int directory, const char* path, int flags, unsigned mode) {
  return ::openat(directory, path, flags, static_cast<mode_t>(mode));
}

int host_stat_at(int directory, const char* path, struct stat* status, int flags) {
  return ::fstatat(directory, path, status, flags);
}

int host_link_at(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  return ::linkat(from_directory, from, to_directory, to, flags);
}

int host_rename_at(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) {
  return ::renameat2(from_directory, from, to_directory, to, flags);
}

int host_unlink_at(int directory, const char* path, int flags) { return ::unlinkat(directory, path, flags); }

long host_read_directory(int handle, void* entries, std::size_t size) { return ::getdents64(handle, entries, size); }

int host_control(int handle, int command, int argument) { return ::fcntl(handle, command, argument); }

int host_truncate(int handle, long long length) { return ::ftruncate(handle, static_cast<off_t>(length)); }

int host_lock(int handle, bool exclusive) {
  struct flock whole {};
  whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(handle, F_OFD_SETLK, &whole);
}

int host_file_attributes(int handle, unsigned long long* attributes) {
  struct statx status {};
  if (::statx(handle, "", AT_EMPTY_PATH, 0, &status) != 0) return -1;
  *attributes = status.stx_attributes & status.stx_attributes_mask;
  return 0;
}

int host_file_system_type(int handle, long long* type) {
  struct statfs status {};
  if (::fstatfs(handle, &status) != 0) return -1;
  *type = static_cast<long long>(status.f_type);
  return 0;
}

int host_file_flags(int handle, int* flags) { return ::ioctl(handle, FS_IOC_GETFLAGS, flags); }

int host_clock_now(long long* seconds, long* nanoseconds) {
  timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
  *seconds = static_cast<long long>(now.tv_sec);
  *nanoseconds = now.tv_nsec;
  return 0;
}

int host_kernel_release(char* release, std::size_t size) {
  struct utsname names {};
  if (::uname(&names) != 0) return -1;
  std::snprintf(release, size, "%s", names.release);
  return 0;
}

int host_watch_open() { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

int host_watch_add(int handle, const char* path, unsigned events) { return ::inotify_add_watch(handle, path, events); }

int host_watch_remove(int handle, int watched) { return ::inotify_rm_watch(handle, watched); }

int last_error() { return errno; }

bool is_closed_pipe(int error) { return error == EPIPE; }

}  // namespace host
