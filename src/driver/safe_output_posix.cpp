#include "driver/safe_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/safe_output_shared.h"
#include "host/host.h"

namespace driver {

// The output appears whole or not at all. The copy goes to a file that has no
// name yet (O_TMPFILE) in the output's directory, is flushed to the device,
// and only then gets its name with linkat(2) through /proc/self/fd, which
// never replaces an entry. A run that dies before that leaves nothing behind.
// Where the file system has no unnamed files, or /proc is not there to name
// one, a hidden temporary name stands in, locked for the run's life so that
// a later run knows it from a killed run's leftover, and removed again on
// every failure and on each signal that stops a run (`watched_signals`).
// It is named through /proc where that is there, so that the name goes to
// this very copy; else, or where the file system makes no links (a USB
// stick's FAT), with renameat2(RENAME_NOREPLACE), which leaves it no second
// name, or with linkat(2) and unlinkat(2) where the file system cannot
// rename so, each checked to have moved this very copy. Every step
// names files relative to the one directory of the run, and removes a name
// only while it names this copy.
//
// A call that a signal interrupts is made again where that is safe; one that
// may have done its work all the same (a link, a rename, an unlink) is
// settled by looking at what stands at the name: this very copy or not.
namespace {

const host::Calls& calls() { return host::calls(); }

constexpr mode_t new_file_mode = 0644;
// The signals that end a run by default and that a user or the system sends
// to stop one: a terminal's keys and hang-up, kill's, the timers' and the
// CPU limit's. PIPE and XFSZ are ignored by the run itself (a failed write
// says so), and every other signal keeps its default.
constexpr int watched_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                                   SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGXCPU};

sigset_t watched_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : watched_signals) sigaddset(&set, s);
  return set;
}

// The temporary, for the signal handler: set while the signals are blocked,
// before the handler can see it, and cleared only once the name is gone.
char signal_temp_name[sizeof PendingOutput::temp_name];
volatile sig_atomic_t signal_directory = -1;
volatile sig_atomic_t signal_temp_set = 0;
dev_t signal_device = 0;
ino_t signal_inode = 0;

extern "C" void remove_temp_and_die(int signal_number) {
  // Straight to the system: only async-signal-safe calls belong here. The
  // name goes only while it names this run's copy.
  struct stat st;
  if (signal_temp_set && ::fstatat(signal_directory, signal_temp_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == signal_device && st.st_ino == signal_inode) {
    ::unlinkat(signal_directory, signal_temp_name, 0);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// A signal that was ignored when the run began (nohup, a background job)
// stays ignored.
void watch_signals_for(const PendingOutput& out) {
  std::memcpy(signal_temp_name, out.temp_name, std::strlen(out.temp_name) + 1);
  signal_directory = out.directory->handle;
  signal_device = static_cast<dev_t>(out.device);
  signal_inode = static_cast<ino_t>(out.inode);
  signal_temp_set = 1;
  struct sigaction action {};
  action.sa_handler = remove_temp_and_die;
  sigemptyset(&action.sa_mask);
  for (int s : watched_signals) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

void forget_temp_name(PendingOutput& out) {
  signal_temp_set = 0;
  out.temp_name[0] = '\0';
}

int directory_of(const PendingOutput& out) { return out.directory->handle; }

// Whether `name` in the run's directory is this very copy: `yes`, `no` (it
// names nothing), `other` (something else stands there), or `unknown`.
enum class Ours : std::uint8_t { yes, no, other, unknown };

Ours is_our_copy(const PendingOutput& out, const char* name) {
  struct stat st;
  if (host::retry_interrupted([&] { return calls().stat_at(directory_of(out), name, &st, AT_SYMLINK_NOFOLLOW); }) !=
      0) {
    return errno == ENOENT ? Ours::no : Ours::unknown;
  }
  return st.st_dev == out.device && st.st_ino == out.inode ? Ours::yes : Ours::other;
}

// Removes `name` from the run's directory where it names this copy; true
// when it names nothing of it afterwards. An unlink cut short may have done
// its work all the same, so each try looks first.
bool unlink_our_name(const PendingOutput& out, const char* name) {
  Ours ours = Ours::unknown;
  const int unlinked = host::retry_interrupted([&] {
    ours = is_our_copy(out, name);
    return ours == Ours::yes ? calls().unlink_at(directory_of(out), name, 0) : 0;
  });
  return ours == Ours::no || ours == Ours::other || (ours == Ours::yes && unlinked == 0);
}

// The copy's device and inode, from its descriptor.
bool remember_identity(PendingOutput& out, int handle) {
  struct stat st;
  if (host::retry_interrupted([&] { return calls().stat_at(handle, "", &st, AT_EMPTY_PATH); }) != 0) return false;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return true;
}

// What the lock made of a temporary's name just made: still the copy's,
// to be given up for a fresh one, or not known (and given up for none).
enum class Claim : std::uint8_t { held, lost, unknown };

// Held for the run's whole life, the lock tells every other run that this
// temporary is no killed run's leftover. Until the lock is taken, another
// run's sweep may find the name unlocked and remove it. A lock refused
// because another holds one is such a sweep looking at it: a fresh name is
// made. A file system without such locks lets no run take one, and so no
// sweep removes the name: the run goes on unlocked. Either way the name
// must still be the copy's once the lock is settled.
Claim claim_temp_name(const PendingOutput& out, int handle) {
  if (host::retry_interrupted([&] { return calls().lock(handle, true); }) != 0 &&
      (errno == EAGAIN || errno == EACCES)) {
    return Claim::lost;
  }
  switch (is_our_copy(out, out.temp_name)) {
    case Ours::yes:
      return Claim::held;
    case Ours::no:
    case Ours::other:
      return Claim::lost;
    case Ours::unknown:
      break;
  }
  return Claim::unknown;
}

int create_named_temp(PendingOutput& out) {
  return create_under_fresh_name(out, "", static_cast<long>(::getpid()), [&](const char* temp_name) {
    // Blocked while the name is being made, so a signal never leaves it behind.
    const sigset_t block = watched_set();
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, &block, &saved);
    int handle = calls().open_at(directory_of(out), temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 new_file_mode);
    bool name_taken = handle < 0 && (errno == EEXIST || errno == EINTR);
    // Known by its identity from the start, the copy is the only file any
    // step ever removes from the temporary's name.
    if (handle >= 0 && !remember_identity(out, handle)) {
      calls().close(handle);
      host::retry_interrupted([&] { return calls().unlink_at(directory_of(out), temp_name, 0); });
      handle = -1;
    }
    if (handle >= 0) {
      const Claim claim = claim_temp_name(out, handle);
      if (claim == Claim::held) {
        watch_signals_for(out);
      } else {
        // A name given up goes while it is still the copy's.
        unlink_our_name(out, temp_name);
        calls().close(handle);
        handle = -1;
        name_taken = claim == Claim::lost;
      }
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    // Interrupted, the create may have made the name all the same: a fresh
    // one is tried, as after a name that was taken.
    return Attempt{handle, name_taken};
  });
}

// "/proc/self/fd/" and a descriptor's number, at most 11 characters as an int.
using DescriptorPath = char[sizeof "/proc/self/fd/" + 11];

void descriptor_path(int handle, DescriptorPath& path) { std::snprintf(path, sizeof path, "/proc/self/fd/%d", handle); }

// An unnamed file can be given a name only through /proc: it must be there
// and show this very file.
bool can_name_unnamed(int handle) {
  DescriptorPath path;
  descriptor_path(handle, path);
  struct stat through_proc, direct;
  return host::retry_interrupted([&] { return calls().stat_at(AT_FDCWD, path, &through_proc, 0); }) == 0 &&
         host::retry_interrupted([&] { return calls().stat_at(handle, "", &direct, AT_EMPTY_PATH); }) == 0 &&
         through_proc.st_dev == direct.st_dev && through_proc.st_ino == direct.st_ino;
}

int create_unnamed(const PendingOutput& out) {
  const int handle = host::retry_interrupted([&] {
    return calls().open_at(directory_of(out), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode);
  });
  if (handle < 0) return -1;
  if (can_name_unnamed(handle)) return handle;
  calls().close(handle);
  errno = EOPNOTSUPP;
  return -1;
}

// Makes `give_name` (a link or a rename to the output's name) until it is
// settled: done when the name is this copy's, whether the call said so or a
// signal cut it short after its work; a call cut short before its work is
// made again. On any other failure errno stays the call's.
template <typename GiveName>
OutputResult settle_name(const PendingOutput& out, GiveName give_name) {
  Ours found = Ours::no;  // what stands at the name after a call cut short
  const int given = host::retry_interrupted([&] {
    found = Ours::no;
    if (give_name() == 0) return 0;
    if (errno != EINTR) return -1;
    switch (found = is_our_copy(out, out.name)) {
      case Ours::yes:
        return 0;
      case Ours::no:
        errno = EINTR;  // made again
        return -1;
      case Ours::other:
        errno = EEXIST;
        return -1;
      case Ours::unknown:
        return -1;
    }
    return -1;
  });
  if (given == 0) return OutputResult::done;
  if (found == Ours::unknown || errno != EEXIST) return OutputResult::failed;
  return refusal_at(out);
}

// Takes the output's name back from this copy, and says so in `name_left`
// where it cannot.
void take_name_back(PendingOutput& out) {
  if (!unlink_our_name(out, out.name)) out.name_left = true;
}

OutputResult name_unnamed(const PendingOutput& out) {
  DescriptorPath path;
  descriptor_path(out.handle, path);
  return settle_name(out, [&] {
    return calls().link_at(AT_FDCWD, path, directory_of(out), out.name, AT_SYMLINK_FOLLOW);
  });
}

struct StaleSweep {
  int directory;
  int removed;
};

// Removes the temporary `name` when no live run holds its lock: a read lock
// that can be taken says none does. It goes only while the name still names
// the file that was locked.
void remove_if_stale(void* context, const char* name) {
  StaleSweep& sweep = *static_cast<StaleSweep*>(context);
  if (!is_temp_name(name)) return;
  const int handle = host::retry_interrupted([&] {
    return calls().open_at(sweep.directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  });
  if (handle < 0) return;
  struct stat locked, named;
  if (host::retry_interrupted([&] { return calls().stat_at(handle, "", &locked, AT_EMPTY_PATH); }) == 0 &&
      S_ISREG(locked.st_mode) && calls().lock(handle, false) == 0 &&
      host::retry_interrupted(
          [&] { return calls().stat_at(sweep.directory, name, &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
      named.st_dev == locked.st_dev && named.st_ino == locked.st_ino &&
      calls().unlink_at(sweep.directory, name, 0) == 0) {
    ++sweep.removed;
  }
  calls().close(handle);
}

// Removes every temporary of a killed run from the directory: the ones whose
// lock no live run holds. How many went.
int remove_stale_temporaries(const NativeDirectory& directory) {
  StaleSweep sweep{directory.handle, 0};
  for_each_entry(directory, remove_if_stale, &sweep);
  return sweep.removed;
}

// A stranger's file that took the temporary's name goes back there, as it was
// found, never over anything: the name is the run's own copy's or none.
void give_back(PendingOutput& out) {
  const int dir = directory_of(out);
  const int moved =
      host::retry_interrupted([&] { return calls().rename_at(dir, out.name, dir, out.temp_name, RENAME_NOREPLACE); });
  if (moved != 0) out.name_left = true;
}

// Whether a link's failure says the file system makes no links at all (FAT
// and exFAT: EPERM; others: EOPNOTSUPP, ENOSYS) or none through /proc to
// this directory (EXDEV), so that a rename may still give the name.
bool has_no_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV; }

OutputResult name_named_temp(PendingOutput& out) {
  const int dir = directory_of(out);
  if (can_name_unnamed(out.handle)) {
    // Named through its descriptor, the name goes to this very copy whatever
    // stands at the temporary's name by now, and that name goes only while
    // it is still the copy's.
    const OutputResult linked = name_unnamed(out);
    if (linked == OutputResult::done) {
      if (!unlink_our_name(out, out.temp_name)) {
        // Two names would stand for one copy: the output's goes again.
        take_name_back(out);
        return OutputResult::failed;
      }
      forget_temp_name(out);
      return OutputResult::done;
    }
    if (linked != OutputResult::failed || !has_no_links(errno)) return linked;
  }
  // Named by the temporary's name: the copy must stand there just before,
  // and at the output's name just after.
  if (is_our_copy(out, out.temp_name) != Ours::yes) return OutputResult::failed;
  const OutputResult renamed =
      settle_name(out, [&] { return calls().rename_at(dir, out.temp_name, dir, out.name, RENAME_NOREPLACE); });
  if (renamed == OutputResult::done) {
    if (is_our_copy(out, out.name) != Ours::yes) {
      give_back(out);
      return OutputResult::failed;
    }
    forget_temp_name(out);
    return renamed;
  }
  // A file system that cannot rename without replacing: a link, and the
  // temporary name goes after it.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return renamed;
  const OutputResult linked = settle_name(out, [&] { return calls().link_at(dir, out.temp_name, dir, out.name, 0); });
  if (linked != OutputResult::done) return linked;
  if (is_our_copy(out, out.name) != Ours::yes) {
    // The output's name is a second link to the stranger's file, which keeps
    // the temporary's: only the link this run made goes.
    struct stat at_name, at_temp;
    const bool second_link =
        host::retry_interrupted([&] { return calls().stat_at(dir, out.name, &at_name, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        host::retry_interrupted([&] { return calls().stat_at(dir, out.temp_name, &at_temp, AT_SYMLINK_NOFOLLOW); }) ==
            0 &&
        at_name.st_dev == at_temp.st_dev && at_name.st_ino == at_temp.st_ino;
    if (!second_link || host::retry_interrupted([&] { return calls().unlink_at(dir, out.name, 0); }) != 0) {
      out.name_left = true;
    }
    return OutputResult::failed;
  }
  if (!unlink_our_name(out, out.temp_name)) {
    // Two names would stand for one copy: the output's goes again.
    take_name_back(out);
    return OutputResult::failed;
  }
  forget_temp_name(out);
  return OutputResult::done;
}

// The new name must survive a power cut too. A file system that cannot sync
// a directory at all (EINVAL) keeps its names by other means; a directory
// that may only be searched cannot be opened to be synced.
bool sync_directory(const PendingOutput& out) {
  if (!out.directory->listable) return true;
  return host::retry_interrupted([&] { return calls().sync(directory_of(out)); }) == 0 || errno == EINVAL;
}

}  // namespace

OutputResult create_pending_output(const NativeDirectory& directory, const char* name, PendingOutput& out) {
  const OutputResult state = start_pending_output(directory, name, out);
  if (state != OutputResult::done) return state;
  out.stale_removed = remove_stale_temporaries(directory);
  out.handle = create_unnamed(out);
  if (out.handle >= 0) return OutputResult::done;
  // Only a file system without unnamed files is worth the second way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return OutputResult::failed;
  // A folder that lets nothing go (append-only) would keep the temporary's
  // name for ever, whatever became of the run: no temporary is made there.
  unsigned long long attributes = 0;
  if (calls().file_attributes(directory_of(out), &attributes) == 0 && (attributes & STATX_ATTR_APPEND) != 0) {
    errno = EPERM;
    return OutputResult::failed;
  }
  out.handle = create_named_temp(out);
  return out.handle >= 0 ? OutputResult::done : OutputResult::failed;
}

OutputResult publish_pending_output(PendingOutput& out) {
  if (host::retry_interrupted([&] { return calls().sync(out.handle); }) != 0) return OutputResult::failed;
  if (out.temp_name[0] == '\0' && !remember_identity(out, out.handle)) return OutputResult::failed;
  // From here to the end of the process: a published copy stays published,
  // and its run ends as it would have without the signal.
  const sigset_t block = watched_set();
  ::sigprocmask(SIG_BLOCK, &block, nullptr);
  const OutputResult result = out.temp_name[0] == '\0' ? name_unnamed(out) : name_named_temp(out);
  if (result != OutputResult::done) return result;
  // An earlier output in another case that another program made during the
  // run counts as one made before it: the name goes again.
  const Lookup other_case = other_case_of(*out.directory, out.name);
  if (other_case != Lookup::missing) {
    take_name_back(out);
    return other_case == Lookup::found ? OutputResult::exists : OutputResult::failed;
  }
  if (!sync_directory(out)) {
    // Not known to be on the device: the name goes again.
    take_name_back(out);
    return OutputResult::failed;
  }
  return OutputResult::done;
}

bool withdraw_published_output(PendingOutput& out) {
  take_name_back(out);
  return !out.name_left;
}

void remove_pending_output(PendingOutput& out) {
  if (out.temp_name[0] != '\0') {
    unlink_our_name(out, out.temp_name);
    forget_temp_name(out);
  }
}

}  // namespace driver
