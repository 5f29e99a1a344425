// The copy appears whole or not at all: real faults (a full file system, I/O
// errors from a preloaded shim, signals, rival runs) and outputs that must
// never be touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/safe_output.h"
#include "faulty_host.h"
#include "manual_generator.h"
#include "reference_model.h"
#include "run_zolk.h"
#include "test_support.h"

namespace {

using namespace test_support;
using Files = std::map<std::string, std::string>;

// A generated manual of about `bytes` bytes and its copy.
struct Manual {
  std::string text, copy;
};

Manual make_manual(std::size_t bytes) {
  Manual m;
  m.text = manual_generator::manual(bytes, 1);
  m.copy = reference::pass(m.text, sjis::user_manual, false, false);
  return m;
}

// The shim, preloaded; a sanitizer's runtime then no longer comes first,
// which it accepts when told so.
std::vector<std::string> with_shim(std::vector<std::string> environment) {
  environment.push_back(std::string("LD_PRELOAD=") + ZOLK_FAULT_SHIM);
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return environment;
}

bool running_as_root() { return ::geteuid() == 0; }

// The signals that stop a run and that it settles: the temporary removed,
// or the published copy kept.
constexpr int stopping_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                                    SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGXCPU};

// A tmpfs of `size` mounted on `dir`, for as long as the object lives.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, const std::string& size) : dir_(dir) {
    ::mkdir(dir.c_str(), 0755);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool make_read_only() {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// The whole run in a child of this test, in `cwd`, with the host's calls
// failing as `faults` say; its standard output and error go to files, or
// standard error to a raw pseudo-terminal in the C locale, which shows the
// bytes as they stand.
RunResult run_in_child(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                       const std::vector<Fault>& faults, bool error_on_terminal = false) {
  TempDir capture;
  int controller = -1, terminal = -1;
  if (error_on_terminal) {
    write_file(capture.file("stderr"), "");
    if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    struct termios raw;
    ::tcgetattr(terminal, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal, TCSANOW, &raw);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(capture.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        error_on_terminal ? terminal : ::open(capture.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(99);
    ::close(out);
    ::close(err);
    if (error_on_terminal) {
      ::close(controller);
      ::setenv("LC_ALL", "C", 1);
    }
    for (const Fault& f : faults) faulty_detail::faults().push_back(f);
    host::set_calls(faulty_detail::table);
    std::vector<std::string> words{"zolk"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = c_strings(words);
    char* no_environment[] = {nullptr};
    std::exit(driver::run(static_cast<int>(words.size()), argv.data(), no_environment));
  }
  if (!error_on_terminal) return waited_for(pid, capture);
  ::close(terminal);
  RunResult result = waited_for(pid, capture);
  // The controller ends in EIO once all that the closed side wrote is read.
  char buffer[4096];
  for (ssize_t n; (n = ::read(controller, buffer, sizeof buffer)) > 0;) result.err.append(buffer, std::size_t(n));
  ::close(controller);
  return result;
}

// The calls on the run's own files: descriptors past the standard three.
bool on_a_file(const CallInfo& call) { return call.handle >= 3; }

// A file system without unnamed files: the named temporary stands in.
const Fault no_unnamed_files{.call = Call::open_at,
                             .error = EOPNOTSUPP,
                             .applies = [](const CallInfo& c) { return (c.flags & O_TMPFILE) == O_TMPFILE; }};

// No /proc: no file can be named through its descriptor.
bool is_proc_path(const CallInfo& call) { return call.path.starts_with("/proc/"); }
const Fault no_proc_stat{.call = Call::stat_at, .error = ENOENT, .applies = is_proc_path};
const Fault no_proc_link{.call = Call::link_at, .error = ENOENT, .applies = is_proc_path};

struct FailureCase {
  const char* name;
  std::vector<Fault> faults;
  std::size_t manual_bytes;
  std::string err;
};

TEST(SafeOutput, FailuresDuringTheCopyAreReportedAndLeaveNothing) {
  const Fault read_error{.call = Call::read, .error = EIO, .skip = 1, .applies = on_a_file};
  const Fault write_error{.call = Call::write_gathered, .error = EIO, .skip = 1, .applies = on_a_file};
  const Fault sync_error{.call = Call::sync, .error = EIO};
  Fault at_once_read = read_error, at_once_write = write_error;
  at_once_read.skip = at_once_write.skip = 0;
  const FailureCase cases[] = {
      {"read error", {read_error}, 400 * 1024, "A:MEBU    .DOC" + sjis::cannot_read},
      {"read error at once", {at_once_read}, 1000, "A:MEBU    .DOC" + sjis::cannot_read},
      {"write error", {write_error}, 400 * 1024, "A:MEBU    .OUT" + sjis::cannot_write},
      {"write error at the last flush", {at_once_write}, 1000, "A:MEBU    .OUT" + sjis::cannot_write},
      {"sync error", {sync_error}, 1000, "A:MEBU    .OUT" + sjis::cannot_write},
      {"write error, named temporary", {write_error, no_unnamed_files}, 400 * 1024,
       "A:MEBU    .OUT" + sjis::cannot_write},
      {"sync error, named temporary", {sync_error, no_unnamed_files}, 1000, "A:MEBU    .OUT" + sjis::cannot_write},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Manual m = make_manual(c.manual_bytes);
    write_file(dir.file("MEBU.DOC"), m.text);
    const RunResult r = run_in_child(dir.path(), {"/D=A:"}, c.faults);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, sjis::banner + sjis::user_manual + sjis::processing) << "no completion message";
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}})));
  }
}

TEST(SafeOutput, FullFileSystemIsReportedAndLeavesNothing) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  SmallFileSystem small(dir.file("small"), "1m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const Manual m = make_manual(700 * 1024);
  write_file(dir.file("small/MEBU.DOC"), m.text);
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    RunOptions options{{"/D=A:small/"}};
    if (named) options.extra_environment = with_shim({"ZOLK_FAULT_NO_TMPFILE=1"});
    const RunResult r = run_zolk(dir.path(), options);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, sjis::banner + sjis::user_manual + sjis::processing);
    EXPECT_EQ(r.err, "A:small/MEBU    .OUT" + sjis::cannot_write);
    EXPECT_TRUE(same_files(snapshot(dir.file("small")), (Files{{"MEBU.DOC", m.text}})));
  }
}

TEST(SafeOutput, DirectoryWhereNothingCanBeCreated) {
  TempDir dir;
  const Manual m = make_manual(1000);
  std::unique_ptr<SmallFileSystem> read_only;
  ::mkdir(dir.file("locked").c_str(), 0755);
  write_file(dir.file("locked/MEBU.DOC"), m.text);
  if (running_as_root()) {
    // Permissions do not stop root; a read-only mount does.
    read_only = std::make_unique<SmallFileSystem>(dir.file("locked"), "1m");
    if (!read_only->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    write_file(dir.file("locked/MEBU.DOC"), m.text);
    ASSERT_TRUE(read_only->make_read_only());
  } else {
    ::chmod(dir.file("locked").c_str(), 0555);
  }
  const RunResult r = run_zolk(dir.path(), {{"/D=A:locked/"}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "A:locked/MEBU    .OUT" + sjis::cannot_write);
  EXPECT_EQ(r.out, sjis::banner);
  EXPECT_TRUE(same_files(snapshot(dir.file("locked")), (Files{{"MEBU.DOC", m.text}})));
}

TEST(SafeOutput, NamedTemporaryAndLinkFallbacksPublishTheSameCopy) {
  // A file system that cannot rename without replacing (EINVAL), as some
  // network file systems: the temporary is linked, then unlinked.
  const Fault no_safe_rename{.call = Call::rename_at, .error = EINVAL};
  const struct {
    const char* name;
    std::vector<Fault> faults;
  } ways[] = {{"unnamed", {}},
              {"named temporary, named through /proc", {no_unnamed_files}},
              {"named temporary, renamed", {no_unnamed_files, no_proc_stat, no_proc_link}},
              {"named temporary, linked", {no_unnamed_files, no_proc_stat, no_proc_link, no_safe_rename}}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    const Manual m = make_manual(300 * 1024);
    write_file(dir.file("MEBU.DOC"), m.text);
    const mode_t mask = ::umask(027);
    const RunResult r = run_in_child(dir.path(), {"/D=A:"}, way.faults);
    ::umask(mask);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("MEBU.OUT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// What stands at the output path is never emptied, followed or written
// through, and never makes the run wait.
TEST(SafeOutput, ExistingOutputsOfEveryKindAreLeftAlone) {
  struct Variant {
    const char* name;
    void (*make)(const TempDir&);
  };
  const Variant variants[] = {
      {"file that cannot be read",
       [](const TempDir& d) {
         write_file(d.file("MEBU.OUT"), "old");
         ::chmod(d.file("MEBU.OUT").c_str(), 0200);
       }},
      {"dangling symbolic link",
       [](const TempDir& d) { ASSERT_EQ(::symlink("nowhere", d.file("MEBU.OUT").c_str()), 0); }},
      {"symbolic link to a file",
       [](const TempDir& d) {
         write_file(d.file("target"), "target text");
         ASSERT_EQ(::symlink("target", d.file("MEBU.OUT").c_str()), 0);
       }},
      {"fifo", [](const TempDir& d) { ::mkfifo(d.file("MEBU.OUT").c_str(), 0644); }},
      {"read-only file",
       [](const TempDir& d) {
         write_file(d.file("MEBU.OUT"), "old");
         ::chmod(d.file("MEBU.OUT").c_str(), 0444);
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), make_manual(1000).text);
    v.make(dir);
    const Files before = snapshot(dir.path());
    const RunResult r = run_zolk(dir.path(), {{"/D=A:"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, sjis::banner);
    EXPECT_EQ(r.err, "A:MEBU    .OUT" + sjis::exists);
    EXPECT_TRUE(same_files(snapshot(dir.path()), before));
  }
}

// `runs` runs started at once in `dir`: one makes the whole copy, every other
// finds the output's name taken (status 2), and nothing else is left.
void expect_one_copy(const TempDir& dir, const Manual& m, int runs, const RunOptions& options) {
  std::vector<std::unique_ptr<ZolkProcess>> started;
  for (int i = 0; i < runs; ++i) started.push_back(std::make_unique<ZolkProcess>(dir.path(), options));
  int done = 0;
  for (auto& p : started) {
    const RunResult r = p->finish();
    if (r.status == 0) {
      ++done;
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "A:MEBU    .OUT" + sjis::exists);
    }
  }
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
}

TEST(SafeOutput, ConcurrentRunsGiveOneCopyAndRefuseTheRest) {
  const Manual m = make_manual(2 * 1024 * 1024);
  for (int runs : {2, 5, 16}) {
    SCOPED_TRACE(testing::Message() << runs << " runs");
    TempDir dir("/dev/shm");
    write_file(dir.file("MEBU.DOC"), m.text);
    expect_one_copy(dir, m, runs, RunOptions{{"/D=A:"}});
  }
}

// A signal at any point of a large copy leaves either nothing or the whole
// copy (when the name was given before the signal came).
// QUIT, XCPU and the like would leave a core file in the run's folder: none
// is written by the runs started while this lives.
class NoCoreFiles {
 public:
  NoCoreFiles() {
    ::getrlimit(RLIMIT_CORE, &saved_);
    const rlimit none{0, saved_.rlim_max};
    ::setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved_); }

 private:
  rlimit saved_;
};

std::vector<int> signals_and_kill() {
  std::vector<int> list(std::begin(stopping_signals), std::end(stopping_signals));
  list.push_back(SIGKILL);
  return list;
}

TEST(SafeOutput, SignalsLeaveNothingOrTheWholeCopy) {
  const NoCoreFiles no_core;
  const Manual m = make_manual(48 * 1024 * 1024);
  int interrupted = 0;
  for (bool named : {false, true}) {
    for (int sig : signals_and_kill()) {
      for (int delay_ms : {0, 2, 10, 30}) {
        SCOPED_TRACE(testing::Message() << (named ? "named " : "unnamed ") << "signal " << sig << " after "
                                        << delay_ms << " ms");
        TempDir dir("/dev/shm");
        write_file(dir.file("MEBU.DOC"), m.text);
        RunOptions options{{"/D=A:"}};
        if (named) options.extra_environment = with_shim({"ZOLK_FAULT_NO_TMPFILE=1"});
        ZolkProcess p(dir.path(), options);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(p.pid(), sig);
        const RunResult r = p.finish();
        const Files after = snapshot(dir.path());
        if (r.status == 0) {
          EXPECT_TRUE(same_files(after, (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
          continue;
        }
        ++interrupted;
        EXPECT_EQ(r.signal, sig);
        // SIGKILL gives no chance to remove a named temporary; the output
        // path is still untouched.
        if (sig == SIGKILL && named) {
          EXPECT_EQ(after.count("MEBU.OUT"), 0u);
          EXPECT_TRUE(after.at("MEBU.DOC") == m.text);
        } else {
          EXPECT_TRUE(same_files(after, (Files{{"MEBU.DOC", m.text}})));
        }
      }
    }
  }
  EXPECT_GT(interrupted, 0) << "no signal came during a copy";
}

// Each signal that stops a run, at each moment: while the named temporary
// is being made and during the pass it ends the run by that signal with
// nothing left; while the copy is given its name, or while its directory is
// synced after that, it neither undoes the copy nor makes the run a killed
// one: the run ends 0 with the whole copy and nothing else.
TEST(SafeOutput, EachStoppingSignalAtEachMoment) {
  const NoCoreFiles no_core;
  const Manual m = make_manual(300 * 1024);
  for (bool named : {false, true}) {
    for (const char* place : {"create", "read", "link", "sync"}) {
      if (!named && std::strcmp(place, "create") == 0) continue;
      const bool before_the_name = std::strcmp(place, "create") == 0 || std::strcmp(place, "read") == 0;
      for (int sig : stopping_signals) {
        SCOPED_TRACE(testing::Message() << (named ? "named " : "unnamed ") << "signal " << sig << " at " << place);
        TempDir dir;
        write_file(dir.file("MEBU.DOC"), m.text);
        std::vector<std::string> environment = {"ZOLK_FAULT_SIGNAL=" + std::to_string(sig),
                                                std::string("ZOLK_FAULT_SIGNAL_AT=") + place};
        if (named) environment.push_back("ZOLK_FAULT_NO_TMPFILE=1");
        RunOptions options{{"/D=A:"}};
        options.extra_environment = with_shim(environment);
        const RunResult r = run_zolk(dir.path(), options);
        if (before_the_name) {
          EXPECT_EQ(r.signal, sig);
          EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}})));
          continue;
        }
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, sjis::finished_run(sjis::user_manual, "A:MEBU    .OUT"));
        EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
      }
    }
  }
}

// The manual and its copy are in one directory, whatever is renamed while
// the run goes on: here the /D directory, a symbolic link, is pointed
// elsewhere as soon as the manual is opened.
TEST(SafeOutput, OneDirectoryForTheManualAndItsCopy) {
  TempDir dir;
  const Manual m = make_manual(100 * 1024);
  ::mkdir(dir.file("first").c_str(), 0755);
  ::mkdir(dir.file("second").c_str(), 0755);
  write_file(dir.file("first/MEBU.DOC"), m.text);
  write_file(dir.file("second/MEBU.DOC"), "another manual\r\n");
  ASSERT_EQ(::symlink("first", dir.file("manuals").c_str()), 0);
  const std::string link = dir.file("manuals"), scratch = dir.file("repointed");
  const Fault repoint{.call = Call::open_at, .applies = [link, scratch](const CallInfo& c) {
                        if (c.path == "MEBU.DOC" && ::symlink("second", scratch.c_str()) == 0) {
                          ::rename(scratch.c_str(), link.c_str());
                        }
                        return false;
                      }};
  const RunResult r = run_in_child(dir.path(), {"/D=A:manuals/"}, {repoint});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(::readlink(link.c_str(), std::array<char, 16>{}.data(), 16), 6) << "the link was pointed elsewhere";
  EXPECT_TRUE(same_files(snapshot(dir.file("first")), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
  EXPECT_TRUE(same_files(snapshot(dir.file("second")), (Files{{"MEBU.DOC", "another manual\r\n"}})));
}

// Folder names typed in UTF-8, as /D is on Linux: most end in a byte that
// Shift_JIS takes for a lead byte (ダウンロード in 0x89), and the "/" after it
// must still end the folder's name, so that the run's one directory is the
// folder and not its parent.
TEST(SafeOutput, JapaneseFolderNamesAreTheRunsDirectory) {
  const Manual m = make_manual(20 * 1024);
  const char* const folders[] = {"ダウンロード", "デスクトップ", "ドキュメント", "テンプレート", "公開",
                                 "日本語",       "テキスト",     "書類",         "マニュアル"};
  for (const std::string folder : folders) {
    SCOPED_TRACE(folder);
    const std::vector<std::string> args = {"/D=" + folder + "/"};
    {
      TempDir dir;
      ::mkdir(dir.file(folder).c_str(), 0755);
      const Files before = {{"MEBU.DOC", m.text}, {"mebu.out", "earlier"}};
      for (const auto& [name, bytes] : before) write_file(dir.file(folder + "/" + name), bytes);
      const RunResult r = run_zolk(dir.path(), {args});
      EXPECT_EQ(r.status, 2) << "an earlier output in another case";
      EXPECT_TRUE(same_files(snapshot(dir.file(folder)), before));
    }
    {
      // Its directory synced, and only it: a sync of any other directory fails.
      TempDir dir;
      ::mkdir(dir.file(folder).c_str(), 0755);
      write_file(dir.file(folder + "/mebu.doc"), m.text);
      struct stat folder_status;
      ASSERT_EQ(::stat(dir.file(folder).c_str(), &folder_status), 0);
      const Fault other_directory{.call = Call::sync, .error = EIO, .applies = [folder_status](const CallInfo& c) {
                                    struct stat st;
                                    return ::fstat(c.handle, &st) == 0 && S_ISDIR(st.st_mode) &&
                                           st.st_ino != folder_status.st_ino;
                                  }};
      const RunResult r = run_in_child(dir.path(), args, {other_directory});
      EXPECT_EQ(r.status, 0) << "a lower-case manual is found, and the folder is synced";
      EXPECT_TRUE(same_files(snapshot(dir.file(folder)), (Files{{"mebu.doc", m.text}, {"MEBU.OUT", m.copy}})));
    }
    if (running_as_root()) {
      // A file system of its own: the copy's name is given in the same one.
      TempDir dir;
      SmallFileSystem mounted(dir.file(folder), "4m");
      ASSERT_TRUE(mounted.mounted());
      write_file(dir.file(folder + "/MEBU.DOC"), m.text);
      const RunResult r = run_zolk(dir.path(), {args});
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(same_files(snapshot(dir.file(folder)), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
    }
  }
}

// A manual under a lease that another holds: the open that may not wait is
// refused (EWOULDBLOCK) until the lease is broken, and the run waits for it
// once the directory says a regular file stands there. A FIFO is still no
// manual, and no open of it waits.
TEST(RunFaults, ManualUnderALeaseIsWaitedFor) {
  const Manual m = make_manual(20 * 1024);
  const Fault lease{.call = Call::open_at, .error = EWOULDBLOCK, .applies = [](const CallInfo& c) {
                      return c.path == "MEBU.DOC" && (c.flags & O_NONBLOCK) != 0;
                    }};
  {
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    const RunResult r = run_in_child(dir.path(), {"/D=A:"}, {lease});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
  }
  {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("MEBU.DOC").c_str(), 0644), 0);
    const RunResult r = run_in_child(dir.path(), {"/D=A:"}, {lease});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "A:MEBU    .DOC" + sjis::not_found);
  }
}

// A run's status is the run's, whatever becomes of its standard output: a
// pipe nobody reads makes those writes fail, and nothing else.
TEST(RunFaults, ClosedPipeOnStandardOutputChangesNothingElse) {
  TempDir dir;
  const Manual m = make_manual(1000);
  write_file(dir.file("MEBU.DOC"), m.text);
  RunOptions options{{"/D=nonexist/"}};
  options.stdout_to_closed_pipe = true;
  RunResult r = run_zolk(dir.path(), options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "nonexist/MEBU    .DOC" + sjis::not_found);

  options.args = {"/D=A:"};
  r = run_zolk(dir.path(), options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
}

// Under a file-size limit the write fails (EFBIG) instead of the signal
// ending the run: reported, and nothing left, temporary name included.
TEST(RunFaults, FileSizeLimitIsAFailedWrite) {
  const std::vector<std::string> ways[] = {{}, {"ZOLK_FAULT_NO_TMPFILE=1"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.empty() ? "unnamed" : "named temporary");
    TempDir dir;
    const Manual m = make_manual(1024 * 1024);
    write_file(dir.file("MEBU.DOC"), m.text);
    RunOptions options{{"/D=A:"}};
    options.extra_environment = with_shim(way);
    options.launcher = {"/bin/sh", "-c", "ulimit -f 256 && exec \"$0\" \"$@\""};
    const RunResult r = run_zolk(dir.path(), options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, sjis::banner + sjis::user_manual + sjis::processing);
    EXPECT_EQ(r.err, "A:MEBU    .OUT" + sjis::cannot_write);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}})));
  }
}

// Only a regular file is a manual: a FIFO would give an empty copy, a device
// an endless one.
TEST(RunFaults, InputThatIsNoRegularFileIsNotFound) {
  const struct {
    const char* name;
    void (*make)(const TempDir&);
  } variants[] = {
      {"fifo", [](const TempDir& d) { ::mkfifo(d.file("MEBU.DOC").c_str(), 0644); }},
      {"link to a device",
       [](const TempDir& d) { ASSERT_EQ(::symlink("/dev/zero", d.file("MEBU.DOC").c_str()), 0); }},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    TempDir dir;
    v.make(dir);
    const Files before = snapshot(dir.path());
    const RunResult r = run_zolk(dir.path(), {{"/D=A:"}});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, sjis::banner);
    EXPECT_EQ(r.err, "A:MEBU    .DOC" + sjis::not_found);
    EXPECT_TRUE(same_files(snapshot(dir.path()), before));
  }
}

// Started with its standard descriptors closed, zolk gives none of its files
// descriptor 0, 1 or 2, so no message can end up in the copy.
TEST(RunFaults, ClosedStandardDescriptorsLeaveTheCopyExact) {
  for (const std::vector<int>& closed : {std::vector<int>{1, 2}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << closed.size() << " closed");
    TempDir dir;
    const Manual m = make_manual(300 * 1024);
    write_file(dir.file("MEBU.DOC"), m.text);
    RunOptions options{{"/D=A:"}};
    options.closed_descriptors = closed;
    const RunResult r = run_zolk(dir.path(), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
  }
}

// A signal that was ignored when zolk started (nohup, a background job)
// stays ignored while a named temporary stands.
TEST(RunFaults, IgnoredInterruptStaysIgnored) {
  const Manual m = make_manual(32 * 1024 * 1024);
  TempDir dir("/dev/shm");
  write_file(dir.file("MEBU.DOC"), m.text);
  RunOptions options{{"/D=A:"}};
  options.extra_environment = with_shim({"ZOLK_FAULT_NO_TMPFILE=1"});
  options.launcher = {"/bin/sh", "-c", "trap '' INT && exec \"$0\" \"$@\""};
  ZolkProcess p(dir.path(), options);
  // Signals come once the temporary stands, and so zolk is past the shell.
  const auto temporary_stands = [&dir] {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with(".zolk-")) return true;
    }
    return false;
  };
  while (!p.ended() && !temporary_stands()) std::this_thread::yield();
  while (!p.ended()) {
    ::kill(p.pid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const RunResult r = p.finish();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
}

// The making of the output with its host calls made to fail in-process.

bool is_directory(const CallInfo& call) {
  struct stat st;
  return ::fstat(call.handle, &st) == 0 && S_ISDIR(st.st_mode);
}

class PublishFaults : public FaultyHost {
 protected:
  // Publishing blocks signals for the rest of the process: this one goes on
  // and starts others, which must not inherit the block.
  void SetUp() override {
    FaultyHost::SetUp();
    ::sigprocmask(SIG_SETMASK, nullptr, &saved_mask_);
    directory_.handle = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    directory_.listable = true;
    ASSERT_GE(directory_.handle, 0);
  }
  void TearDown() override {
    ::close(directory_.handle);
    ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    FaultyHost::TearDown();
  }

  // No /proc: an unnamed file cannot be named.
  static void hide_proc() {
    fail(no_proc_stat);
    fail(no_proc_link);
  }

  // Makes and publishes OUT in `dir` holding "copy"; what publishing gave.
  driver::OutputResult make_output(bool& named) {
    driver::PendingOutput out;
    EXPECT_EQ(driver::create_pending_output(directory_, "OUT", out), driver::OutputResult::done);
    named = out.temp_name[0] != '\0';
    EXPECT_EQ(::write(out.handle, "copy", 4), 4);
    const driver::OutputResult result = driver::publish_pending_output(out);
    driver::remove_pending_output(out);
    ::close(out.handle);
    return result;
  }

  TempDir dir;
  driver::NativeDirectory directory_;
  sigset_t saved_mask_;
};

TEST_F(PublishFaults, WithoutProcTheNamedTemporaryIsUsed) {
  hide_proc();
  bool named = false;
  EXPECT_EQ(make_output(named), driver::OutputResult::done);
  EXPECT_TRUE(named);
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"OUT", "copy"}})));
}

TEST_F(PublishFaults, FailedDirectorySyncTakesTheNameBack) {
  for (bool unnamed_allowed : {true, false}) {
    SCOPED_TRACE(unnamed_allowed ? "unnamed" : "named temporary");
    heal();
    if (!unnamed_allowed) fail(no_unnamed_files);
    fail({.call = Call::sync, .error = EIO, .applies = is_directory});
    bool named = false;
    EXPECT_EQ(make_output(named), driver::OutputResult::failed);
    EXPECT_EQ(named, !unnamed_allowed);
    EXPECT_TRUE(same_files(snapshot(dir.path()), Files{}));
  }
}

TEST_F(PublishFaults, DirectoryThatCannotBeSyncedIsNoFailure) {
  fail({.call = Call::sync, .error = EINVAL, .applies = is_directory});
  bool named = false;
  EXPECT_EQ(make_output(named), driver::OutputResult::done);
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"OUT", "copy"}})));
}

TEST_F(PublishFaults, NamedTemporaryIsRemovedAndNeverReplacesAnEntry) {
  for (bool through_proc : {true, false}) {
    SCOPED_TRACE(through_proc ? "named through /proc" : "renamed");
    heal();
    ::unlink(dir.file("OUT").c_str());
    fail(no_unnamed_files);
    if (!through_proc) hide_proc();
    driver::PendingOutput out;
    ASSERT_EQ(driver::create_pending_output(directory_, "OUT", out), driver::OutputResult::done);
    ASSERT_NE(out.temp_name[0], '\0');
    EXPECT_TRUE(exists(dir.file(out.temp_name)));
    write_file(dir.file("OUT"), "rival");
    EXPECT_EQ(driver::publish_pending_output(out), driver::OutputResult::exists);
    driver::remove_pending_output(out);
    ::close(out.handle);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"OUT", "rival"}})));
  }
}

// The temporary's lock refused: by another's lock (a sweep looking at the
// name, EAGAIN or EACCES), the name is given up for the next one; by a file
// system without such locks, the run goes on unlocked under its name.
TEST_F(PublishFaults, RefusedLockOfTheTemporary) {
  const struct {
    int error;
    bool next_name;
  } cases[] = {{EAGAIN, true}, {EACCES, true}, {EINVAL, false}, {ENOLCK, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    heal();
    ::unlink(dir.file("OUT").c_str());
    fail(no_unnamed_files);
    auto created = std::make_shared<std::vector<std::string>>();
    fail({.call = Call::open_at, .applies = [created](const CallInfo& call) {
            if ((call.flags & O_CREAT) != 0) created->push_back(call.path);
            return false;
          }});
    // A sweep lets go of its lock soon: only the first is refused where one holds it.
    auto locks = std::make_shared<int>(0);
    fail({.call = Call::lock, .error = c.error, .applies = [locks, c](const CallInfo&) {
            return !c.next_name || ++*locks == 1;
          }});
    driver::PendingOutput out;
    ASSERT_EQ(driver::create_pending_output(directory_, "OUT", out), driver::OutputResult::done);
    ASSERT_EQ(created->size(), c.next_name ? 2u : 1u);
    EXPECT_EQ(out.temp_name, created->back());
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{out.temp_name, ""}}))) << "the name given up is gone";
    EXPECT_EQ(::write(out.handle, "copy", 4), 4);
    EXPECT_EQ(driver::publish_pending_output(out), driver::OutputResult::done);
    driver::remove_pending_output(out);
    ::close(out.handle);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"OUT", "copy"}})));
  }
}

// Two faults in one run: the copy's name given, then a failure that ends the
// run 3, and the name cannot be taken back. The terminal's added line says
// the file at the output's name may be incomplete and should be removed; a
// name that could be taken back needs no such line.
TEST(RunFaults, NameThatCannotBeTakenBackIsToldOnTheTerminal) {
  const Manual m = make_manual(20 * 1024);
  // " は不完全かもしれません。削除してください。"
  const std::string incomplete =
      "/MEBU.OUT \x82\xCD\x95s\x8A\xAE\x91S\x82\xA9\x82\xE0\x82\xB5\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x81"
      "B\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\r\n";  // a terminal's CR LF
  const auto is_regular = [](const CallInfo& c) {
    struct stat st;
    return ::fstat(c.handle, &st) == 0 && S_ISREG(st.st_mode);
  };
  const Fault copy_close{.call = Call::close, .error = EIO, .skip = 1, .applies = is_regular};  // the manual's first
  const Fault directory_sync{.call = Call::sync, .error = EIO, .applies = is_directory};
  const Fault output_unlink{.call = Call::unlink_at, .error = EIO, .applies = [](const CallInfo& c) {
                              return c.path == "MEBU.OUT";
                            }};
  const Fault temp_unlink{.call = Call::unlink_at, .error = EIO, .applies = [](const CallInfo& c) {
                            return c.path.starts_with(".zolk-");
                          }};
  const Fault no_safe_rename{.call = Call::rename_at, .error = EINVAL};
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    bool name_left;
  };
  const Case cases[] = {
      {"a failed close", {copy_close, output_unlink}, true},
      {"a failed directory sync", {directory_sync, output_unlink}, true},
      {"named through /proc, the temporary kept", {no_unnamed_files, temp_unlink, output_unlink}, true},
      {"linked, the temporary kept",
       {no_unnamed_files, no_proc_stat, no_proc_link, no_safe_rename, temp_unlink, output_unlink},
       true},
      {"a failed close alone", {copy_close}, false},
      {"a failed directory sync alone", {directory_sync}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    const RunResult r = run_in_child(dir.path(), {"/D=A:"}, c.faults, true);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.starts_with("A:MEBU    .OUT" + sjis::cannot_write), true) << r.err;
    EXPECT_EQ(r.err.ends_with(incomplete), c.name_left) << testing::PrintToString(r.err);
    EXPECT_EQ(snapshot(dir.path()).count("MEBU.OUT"), c.name_left ? 1u : 0u);
  }
}

// The faulting zolk, to be stopped by itself just before the `count`-th call
// named `call`.
RunOptions paused_options(const std::string& call, int count, std::vector<std::string> environment = {}) {
  RunOptions options{{"/D=A:"}};
  options.program = ZOLK_FAULTING_BINARY;
  environment.push_back("ZOLK_PAUSE_BEFORE=" + call + ":" + std::to_string(count));
  options.extra_environment = environment;
  return options;
}

// Whether the faulting zolk `p` stopped itself at its pause, rather than end.
bool stopped_at_pause(const ZolkProcess& p) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(p.pid()), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
         info.si_code == CLD_STOPPED;
}

// The faulting zolk, stopped by itself just before the `count`-th call named
// `call`; `meanwhile` runs while it stands still, and then it goes on.
RunResult run_paused(const TempDir& dir, const std::string& call, int count, const std::function<void()>& meanwhile,
                     std::vector<std::string> environment = {}) {
  ZolkProcess p(dir.path(), paused_options(call, count, std::move(environment)));
  const bool stopped = stopped_at_pause(p);
  EXPECT_TRUE(stopped) << "the run never came to the " << count << "th " << call;
  if (stopped) {
    meanwhile();
    ::kill(p.pid(), SIGCONT);
  }
  return p.finish();
}

// The manual changed by another program while the run reads it (held before
// its second read): rewritten in place, cut short, added to, given another
// link or another mode, it is not the manual that was copied, and nothing is
// published; nor where the times cannot tell: a writer that puts the
// modification time back, a clock that stands still (with /proc or without);
// nor, long at rest, where no watch is made and the times tell alone.
// Renamed over or removed, the run still reads the file it opened, and
// copies it whole, whatever the clock.
TEST(SafeOutput, ManualChangedWhileReadIsNotCopied) {
  const Manual m = make_manual(2 * 1024 * 1024);
  std::string rewritten = m.text;
  rewritten[rewritten.size() / 2] = rewritten[rewritten.size() / 2] == 'x' ? 'y' : 'x';
  // An hour ago, so that a change within the clock's tick still shows.
  const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  const auto put_back = [&](const TempDir& d) {
    ASSERT_EQ(::utimensat(AT_FDCWD, d.file("MEBU.DOC").c_str(), an_hour_ago, 0), 0);
  };
  const auto overwrite = [](const std::string& path, const std::string& bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  const auto rewrite = [&](const TempDir& d) { overwrite(d.file("MEBU.DOC"), rewritten, 0); };
  const auto link = [](const TempDir& d) {
    ASSERT_EQ(::link(d.file("MEBU.DOC").c_str(), d.file("MEBU.LNK").c_str()), 0);
  };
  const auto rename_over = [](const TempDir& d) {
    write_file(d.file("new"), "another manual\r\n");
    ASSERT_EQ(::rename(d.file("new").c_str(), d.file("MEBU.DOC").c_str()), 0);
  };
  const std::vector<std::string> still_clock = {"ZOLK_STILL_CLOCK=1"};
  const std::vector<std::string> still_clock_no_proc = {"ZOLK_STILL_CLOCK=1", "ZOLK_NO_PROC=1"};
  const std::vector<std::string> at_rest = {"ZOLK_LATER_CLOCK=1"};
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;
    Files after;  // besides the copy, where there is one
    int status;
    std::vector<std::string> environment = {};
  };
  const Case cases[] = {
      {"rewritten in place", rewrite, {{"MEBU.DOC", rewritten}}, 3},
      {"truncated", [&](const TempDir& d) { ASSERT_EQ(::truncate(d.file("MEBU.DOC").c_str(), 1000), 0); },
       {{"MEBU.DOC", m.text.substr(0, 1000)}}, 3},
      {"appended to", [&](const TempDir& d) { overwrite(d.file("MEBU.DOC"), "more\r\n", O_APPEND); },
       {{"MEBU.DOC", m.text + "more\r\n"}}, 3},
      {"linked", link, {{"MEBU.DOC", m.text}, {"MEBU.LNK", m.text}}, 3},
      {"linked, rewritten, its modification time put back",
       [&](const TempDir& d) {
         link(d);
         rewrite(d);
         put_back(d);
       },
       {{"MEBU.DOC", rewritten}, {"MEBU.LNK", rewritten}}, 3},
      {"its mode changed", [](const TempDir& d) { ASSERT_EQ(::chmod(d.file("MEBU.DOC").c_str(), 0600), 0); },
       {{"MEBU.DOC", m.text}}, 3},
      {"rewritten, the clock standing still", rewrite, {{"MEBU.DOC", rewritten}}, 3, still_clock},
      {"rewritten, the clock standing still, /proc hidden", rewrite, {{"MEBU.DOC", rewritten}}, 3,
       still_clock_no_proc},
      // Long at rest, on a file system whose times show every change (where
      // this one does), the times alone tell: no watch is made.
      {"rewritten in place, at rest", rewrite, {{"MEBU.DOC", rewritten}}, 3, at_rest},
      {"linked, rewritten, its modification time put back, at rest",
       [&](const TempDir& d) {
         link(d);
         rewrite(d);
         put_back(d);
       },
       {{"MEBU.DOC", rewritten}, {"MEBU.LNK", rewritten}}, 3, at_rest},
      {"its mode changed, at rest", [](const TempDir& d) { ASSERT_EQ(::chmod(d.file("MEBU.DOC").c_str(), 0600), 0); },
       {{"MEBU.DOC", m.text}}, 3, at_rest},
      {"renamed over, at rest", rename_over, {{"MEBU.DOC", "another manual\r\n"}}, 0, at_rest},
      {"renamed over", rename_over, {{"MEBU.DOC", "another manual\r\n"}}, 0},
      {"renamed over, the clock standing still", rename_over, {{"MEBU.DOC", "another manual\r\n"}}, 0, still_clock},
      {"removed", [](const TempDir& d) { ASSERT_EQ(::unlink(d.file("MEBU.DOC").c_str()), 0); }, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    put_back(dir);
    const RunResult r = run_paused(dir, "read", 2, [&] { c.change(dir); }, c.environment);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.status == 0 ? "" : "A:MEBU    .DOC" + sjis::cannot_read);
    Files expected = c.after;
    if (c.status == 0) expected["MEBU.OUT"] = m.copy;
    EXPECT_TRUE(same_files(snapshot(dir.path()), expected));
    // A listing (/L) tells a change alike, and then ends without its
    // closing line, which would vouch for what it listed.
    TempDir listed;
    write_file(listed.file("MEBU.DOC"), m.text);
    put_back(listed);
    RunOptions options = paused_options("read", 2, c.environment);
    options.args.push_back("/L");
    ZolkProcess p(listed.path(), options);
    ASSERT_TRUE(stopped_at_pause(p));
    c.change(listed);
    ::kill(p.pid(), SIGCONT);
    const RunResult l = p.finish();
    EXPECT_EQ(l.status, c.status);
    EXPECT_EQ(l.err, r.err);
    // 改ページは: the closing line's first word.
    EXPECT_EQ(l.out.find("\x89\xFC\x83y\x81[\x83W\x82\xCD "), c.status == 0 ? l.out.rfind("\r\n", l.out.size() - 3) + 2
                                                                           : std::string::npos);
    EXPECT_TRUE(same_files(snapshot(listed.path()), c.after));
  }
}

// A same-size rewrite within one tick of a file system's one-second clock
// (held before the run's second read) leaves the times as they were: the
// watch sees it, and nothing is published. A try whose rewrite fell into the
// next second shows nothing of the kind and is made again.
TEST(SafeOutput, RewriteWithinOneTickOfAOneSecondClockIsNotCopied) {
  if (!running_as_root()) GTEST_SKIP() << "mounting an ext2 image needs root";
  TempDir outer;
  // 128-byte inodes keep times of whole seconds.
  MountedImage clock(outer, "ext2", "ext2", "mkfs.ext2 -q -F -I 128");
  if (!clock.mounted()) GTEST_SKIP() << "cannot make and mount an ext2 image here (mkfs.ext2, a loop device)";
  const Manual m = make_manual(1024 * 1024);
  std::string rewritten = m.text;
  rewritten[rewritten.size() / 2] = rewritten[rewritten.size() / 2] == 'x' ? 'y' : 'x';
  const auto times = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return std::pair{st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec,
                     st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec};
  };
  bool within_one_tick = false;
  for (int attempt = 0; attempt < 20 && !within_one_tick; ++attempt) {
    TempDir dir(clock.folder());
    write_file(dir.file("MEBU.DOC"), m.text);
    const auto written = times(dir.file("MEBU.DOC"));
    const RunResult r = run_paused(dir, "read", 2, [&] {
      write_file(dir.file("MEBU.DOC"), rewritten);
      within_one_tick = times(dir.file("MEBU.DOC")) == written;
    });
    if (!within_one_tick) continue;
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "A:MEBU    .DOC" + sjis::cannot_read);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", rewritten}})));
  }
  EXPECT_TRUE(within_one_tick) << "no rewrite fell within the tick of the manual's writing";
}

// The calls of a run of the faulting zolk in `dir` that make, read and end
// its watch on the manual, by number: every call of the watch's own, the
// read of its descriptor, and what checks the manual's name
// where /proc is hidden (between the watch's last making and the run's next
// read).
std::vector<long> watch_calls(const TempDir& dir, const std::vector<std::string>& environment) {
  TempDir log_dir;
  RunOptions options{{"/D=A:"}};
  options.program = ZOLK_FAULTING_BINARY;
  options.extra_environment = environment;
  options.extra_environment.push_back("ZOLK_CALL_LOG=" + log_dir.file("calls"));
  EXPECT_EQ(run_zolk(dir.path(), options).status, 0);
  std::vector<long> numbers;
  std::istringstream log(read_file(log_dir.file("calls")));
  int watch = -1;
  bool checking_name = false;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    long number = 0;
    std::string name;
    int handle = -1;
    fields >> number >> name >> handle;
    if (name == "read") checking_name = false;
    if (name == "watch_add") {
      watch = handle;
      checking_name = true;
    }
    if (name.starts_with("watch_") || checking_name || (name == "read" && handle == watch)) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

// The watch refused at each of its calls in turn, on a file system whose
// clock keeps its tick: the times alone tell, so a rewrite that moves them is
// still not copied (held before the second read), and a run that nothing
// changes ends with the whole copy.
TEST(SafeOutput, RefusedWatchLeavesTheTimesToTell) {
  const Manual m = make_manual(2 * 1024 * 1024);
  std::string rewritten = m.text;
  rewritten[rewritten.size() / 2] = rewritten[rewritten.size() / 2] == 'x' ? 'y' : 'x';
  const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{"ZOLK_COARSE_CLOCK=1"}, {"ZOLK_COARSE_CLOCK=1", "ZOLK_NO_PROC=1"}}) {
    SCOPED_TRACE(environment.size() == 1 ? "through /proc" : "/proc hidden");
    std::vector<long> calls;
    {
      TempDir dir;
      write_file(dir.file("MEBU.DOC"), m.text);
      calls = watch_calls(dir, environment);
    }
    // Made, added, read and removed; where /proc is hidden, added twice and the name checked.
    ASSERT_GE(calls.size(), environment.size() == 1 ? 4u : 7u);
    for (const long call : calls) {
      SCOPED_TRACE(testing::Message() << "call " << call << " fails");
      std::vector<std::string> failing = environment;
      failing.push_back("ZOLK_FAIL_CALL=" + std::to_string(call));
      failing.push_back("ZOLK_FAIL_ERROR=" + std::to_string(EIO));
      {
        TempDir dir;
        write_file(dir.file("MEBU.DOC"), m.text);
        ::utimensat(AT_FDCWD, dir.file("MEBU.DOC").c_str(), an_hour_ago, 0);
        const RunResult r = run_paused(dir, "read", 2, [&] { write_file(dir.file("MEBU.DOC"), rewritten); }, failing);
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", rewritten}})));
      }
      {
        TempDir dir;
        write_file(dir.file("MEBU.DOC"), m.text);
        RunOptions options{{"/D=A:"}};
        options.program = ZOLK_FAULTING_BINARY;
        options.extra_environment = failing;
        const RunResult r = run_zolk(dir.path(), options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
      }
    }
  }
}

// An earlier output in another case made by another program while the copy
// is being named (held just before the naming call): it counts as one made
// before the run, whose copy's name is taken back.
TEST(SafeOutput, EarlierOutputInAnotherCaseMadeDuringTheRunIsRefused) {
  const Manual m = make_manual(20 * 1024);
  struct Case {
    const char* name;
    const char* naming_call;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"unnamed copy", "link_at", {}},
      {"named temporary", "rename_at", {"ZOLK_NO_PROC=1"}},
      {"named temporary, linked", "link_at", {"ZOLK_NO_PROC=1", "ZOLK_NO_RENAME=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    const RunResult r =
        run_paused(dir, c.naming_call, 1, [&] { write_file(dir.file("mebu.out"), "earlier"); }, c.environment);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "A:MEBU    .OUT" + sjis::exists);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"mebu.out", "earlier"}})));
  }
}

// A stranger's file put at the temporary's name while the copy is being
// named (held just before the naming call): the output's name goes to the
// run's own copy or to nothing, and the stranger's file is left as found.
// Renamed over, the copy has no name left to be given (a file without links
// that was once named cannot be linked again): status 3, nothing published.
TEST(SafeOutput, StrangersFileAtTheTemporarysNameIsNeverPublished) {
  const Manual m = make_manual(20 * 1024);
  const std::string stranger = "a stranger's file\r\n";
  struct Case {
    const char* name;
    const char* naming_call;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"named through /proc", "link_at", {"ZOLK_NO_TMPFILE=1"}},
      {"renamed", "rename_at", {"ZOLK_NO_PROC=1"}},
      {"linked", "link_at", {"ZOLK_NO_PROC=1", "ZOLK_NO_RENAME=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    std::string temp_name;
    const RunResult r = run_paused(dir, c.naming_call, 1, [&] {
      for (const auto& [name, bytes] : snapshot(dir.path())) {
        if (name.starts_with(".zolk-")) temp_name = name;
      }
      write_file(dir.file("stranger"), stranger);
      ::rename(dir.file("stranger").c_str(), dir.file(temp_name).c_str());
    }, c.environment);
    ASSERT_FALSE(temp_name.empty()) << "a named temporary";
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "A:MEBU    .OUT" + sjis::cannot_write);
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {temp_name, stranger}})));
  }
}

// A killed run's temporary is removed by the next run in its folder, which
// says so on a terminal; a temporary whose lock a live run holds is kept, and
// so is every name that is not one of ZOLK's temporaries.
TEST(SafeOutput, KilledRunsTemporariesAreRemovedLiveOnesKept) {
  const Manual m = make_manual(2 * 1024 * 1024);
  {
    SCOPED_TRACE("killed mid-pass");
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    RunOptions options{{"/D=A:"}};
    options.program = ZOLK_FAULTING_BINARY;
    options.extra_environment = {"ZOLK_NO_PROC=1", "ZOLK_PAUSE_BEFORE=read:2"};
    ZolkProcess killed(dir.path(), options);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(killed.pid()), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
    ASSERT_EQ(info.si_code, CLD_STOPPED);
    // While it lives, another run leaves its temporary alone.
    const RunResult rival = run_zolk(dir.path(), {{"/D=A:"}});
    EXPECT_EQ(rival.status, 0);
    EXPECT_EQ(snapshot(dir.path()).size(), 3u) << "the live run's temporary is kept";
    ::kill(killed.pid(), SIGKILL);
    EXPECT_EQ(killed.finish().signal, SIGKILL);
    ASSERT_EQ(::unlink(dir.file("MEBU.OUT").c_str()), 0);
    ASSERT_EQ(snapshot(dir.path()).size(), 2u) << "the killed run's temporary";
    const RunResult r = run_zolk(dir.path(), {{"/D=A:"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
  }
  {
    SCOPED_TRACE("held and free locks");
    TempDir dir;
    const Files kept = {{"MEBU.DOC", m.text}, {".zolk-2-0.tmp", "live"}, {".zolk-x.tmp", "x"},
                        {"zolk-3-0.tmp", "y"},  {".zolk-4-0.tmp.old", "z"}};
    for (const auto& [name, bytes] : kept) write_file(dir.file(name), bytes);
    write_file(dir.file(".zolk-1-0.tmp"), "stale");
    write_file(dir.file(".zolk-5-17.tmp"), "stale");
    const int live = ::open(dir.file(".zolk-2-0.tmp").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &whole), 0);
    const RunResult r = run_in_child(dir.path(), {"/D=A:"}, {}, true);
    ::close(live);
    EXPECT_EQ(r.status, 0);
    // 中断された実行の一時ファイルを 2 個削除しました。
    EXPECT_EQ(r.err,
              "\x92\x86\x92" "f\x82\xB3\x82\xEA\x82\xBD\x8E\xC0\x8Ds\x82\xCC\x88\xEA\x8E\x9E\x83t\x83@\x83"
              "C\x83\x8B\x82\xF0 2 \x8C\xC2\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\r\n");
    Files expected = kept;
    expected["MEBU.OUT"] = m.copy;
    EXPECT_TRUE(same_files(snapshot(dir.path()), expected));
  }
}

// The names of ZOLK's temporaries in `dir`.
std::vector<std::string> temporaries_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot(dir.path())) {
    if (name.starts_with(".zolk-")) names.push_back(name);
  }
  return names;
}

// A run held between making its named temporary and locking it, the moment
// when another run's sweep finds the temporary unlocked: the held run makes
// its copy under a fresh name all the same and publishes it. The sweep is a
// rival run (its own copy then finds the output's name taken), or one that
// still holds its read lock as the run goes on, the name removed or not yet.
TEST(SafeOutput, SweepOfARunHeldBeforeItsLockLeavesItsCopyWhole) {
  const Manual m = make_manual(20 * 1024);
  const Files published = {{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}};
  {
    SCOPED_TRACE("a rival run sweeps the folder");
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    ZolkProcess held(dir.path(), paused_options("lock", 1, {"ZOLK_NO_PROC=1"}));
    EXPECT_TRUE(stopped_at_pause(held));
    EXPECT_EQ(temporaries_in(dir).size(), 1u);
    // Held again just before naming its own copy, its sweep done.
    ZolkProcess rival(dir.path(), paused_options("link_at", 1));
    EXPECT_TRUE(stopped_at_pause(rival));
    EXPECT_TRUE(temporaries_in(dir).empty()) << "the rival's sweep found the temporary unlocked";
    ::kill(held.pid(), SIGCONT);
    const RunResult r = held.finish();
    ::kill(rival.pid(), SIGCONT);
    const RunResult second = rival.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "A:MEBU    .OUT" + sjis::exists);
    EXPECT_TRUE(same_files(snapshot(dir.path()), published));
  }
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "a sweep holds its lock, the name removed" : "a sweep holds its lock, the name kept");
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    int looked_at = -1;
    const RunResult r = run_paused(dir, "lock", 1, [&] {
      const std::vector<std::string> names = temporaries_in(dir);
      if (names.size() != 1) return;
      looked_at = ::open(dir.file(names[0]).c_str(), O_RDONLY | O_CLOEXEC);
      struct flock whole {};
      whole.l_type = F_RDLCK;
      whole.l_whence = SEEK_SET;
      EXPECT_EQ(::fcntl(looked_at, F_OFD_SETLK, &whole), 0);
      if (removed) ::unlink(dir.file(names[0]).c_str());
    }, {"ZOLK_NO_PROC=1"});
    ASSERT_GE(looked_at, 0) << "one temporary to look at";
    struct stat st;
    EXPECT_EQ(::fstat(looked_at, &st), 0);
    ::close(looked_at);
    EXPECT_EQ(st.st_nlink, 0u) << "the name the run gave up goes, and names no copy";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_files(snapshot(dir.path()), published));
  }
}

// Many runs at once, each with a named temporary and each sweeping the
// others' as it starts: one publishes the whole copy, every other finds the
// output's name taken, and no temporary is left, round after round.
TEST(SafeOutput, RivalRunsWithNamedTemporariesGiveOneCopy) {
  const Manual m = make_manual(2 * 1024 * 1024);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TempDir dir("/dev/shm");
    write_file(dir.file("MEBU.DOC"), m.text);
    RunOptions options{{"/D=A:"}};
    options.extra_environment = with_shim({"ZOLK_FAULT_NO_TMPFILE=1"});
    expect_one_copy(dir, m, 30, options);
  }
}

// A file system that renames without replacing but makes no links, as FAT
// and exFAT under Linux (EPERM), or none through /proc: the named temporary,
// refused its name through /proc, is renamed to the output's name; where the
// rename fails too, nothing is left.
TEST(SafeOutput, TemporaryThatCannotBeLinkedIsRenamed) {
  const Manual m = make_manual(20 * 1024);
  const Fault rename_fails{.call = Call::rename_at, .error = EIO};
  for (int error : {EPERM, EOPNOTSUPP, ENOSYS, EXDEV}) {
    for (bool renames : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::strerror(error) << (renames ? ", renamed" : ", the rename fails"));
      TempDir dir;
      write_file(dir.file("MEBU.DOC"), m.text);
      std::vector<Fault> faults{no_unnamed_files, {.call = Call::link_at, .error = error, .applies = is_proc_path}};
      if (!renames) faults.push_back(rename_fails);
      const RunResult r = run_in_child(dir.path(), {"/D=A:"}, faults);
      if (renames) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
      } else {
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "A:MEBU    .OUT" + sjis::cannot_write);
        EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}})));
      }
    }
  }
}

// A folder on a real FAT file system, as on a USB stick: an image made with
// mkfs.vfat and mounted through a loop device.
TEST(SafeOutput, FolderOnAFatFileSystemIsWritten) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a vfat image needs root";
  TempDir work;
  MountedImage image(work, "stick", "vfat", "mkfs.vfat");
  if (!image.mounted()) GTEST_SKIP() << "cannot make and mount a vfat image here (dosfstools, the kernel's driver)";
  const std::string& stick = image.folder();
  const Manual m = make_manual(300 * 1024);
  write_file(stick + "/MEBU.DOC", m.text);
  const RunResult r = run_zolk(stick, {{"/D=A:"}});
  const Files after = snapshot(stick);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(same_files(after, (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
}

// A folder with the append-only attribute (root only may set it) lets no
// name go: where the copy would need a named temporary, none is made and the
// run ends 3 with nothing left; an unnamed copy works as anywhere.
TEST(SafeOutput, AppendOnlyFolderGetsNoTemporary) {
  if (!running_as_root()) GTEST_SKIP() << "only root sets the append-only attribute";
  const Manual m = make_manual(20 * 1024);
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed copy");
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), m.text);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(folder, FS_IOC_GETFLAGS, &flags), 0);
    const int plain = flags;
    flags |= FS_APPEND_FL;
    if (::ioctl(folder, FS_IOC_SETFLAGS, &flags) != 0) {
      ::close(folder);
      GTEST_SKIP() << "this file system has no append-only attribute";
    }
    RunOptions options{{"/D=A:"}};
    if (named) options.extra_environment = with_shim({"ZOLK_FAULT_NO_TMPFILE=1"});
    const RunResult r = run_zolk(dir.path(), options);
    const Files after = snapshot(dir.path());
    ::ioctl(folder, FS_IOC_SETFLAGS, &plain);
    ::close(folder);
    if (named) {
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.err, "A:MEBU    .OUT" + sjis::cannot_write);
      EXPECT_TRUE(same_files(after, (Files{{"MEBU.DOC", m.text}})));
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(same_files(after, (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}})));
    }
  }
}

}  // namespace
