// The copy appears whole or not at all: real faults (a full file system, I/O
// errors from a preloaded shim, signals, rival runs) and outputs that must
// never be touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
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
// failing as `faults` say; its standard output and error go to files.
RunResult run_in_child(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                       const std::vector<Fault>& faults) {
  TempDir capture;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(capture.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(capture.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(99);
    ::close(out);
    ::close(err);
    for (const Fault& f : faults) faulty_detail::faults().push_back(f);
    host::set_calls(faulty_detail::table);
    std::vector<std::string> words{"zolk"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = c_strings(words);
    char* no_environment[] = {nullptr};
    std::exit(driver::run(static_cast<int>(words.size()), argv.data(), no_environment));
  }
  return waited_for(pid, capture);
}

// The calls on the run's own files: descriptors past the standard three.
bool on_a_file(const CallInfo& call) { return call.handle >= 3; }

// A file system without unnamed files: the named temporary stands in.
const Fault no_unnamed_files{.call = Call::open_at,
                             .error = EOPNOTSUPP,
                             .applies = [](const CallInfo& c) { return (c.flags & O_TMPFILE) == O_TMPFILE; }};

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
  } ways[] = {{"unnamed", {}}, {"named temporary", {no_unnamed_files}}, {"linked", {no_unnamed_files, no_safe_rename}}};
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

TEST(SafeOutput, ConcurrentRunsGiveOneCopyAndRefuseTheRest) {
  const Manual m = make_manual(2 * 1024 * 1024);
  for (int runs : {2, 5, 16}) {
    SCOPED_TRACE(testing::Message() << runs << " runs");
    TempDir dir("/dev/shm");
    write_file(dir.file("MEBU.DOC"), m.text);
    std::vector<std::unique_ptr<ZolkProcess>> started;
    for (int i = 0; i < runs; ++i) started.push_back(std::make_unique<ZolkProcess>(dir.path(), RunOptions{{"/D=A:"}}));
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
}

// A signal at any point of a large copy leaves either nothing or the whole
// copy (when the name was given before the signal came).
TEST(SafeOutput, SignalsLeaveNothingOrTheWholeCopy) {
  const Manual m = make_manual(48 * 1024 * 1024);
  int interrupted = 0;
  for (bool named : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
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

// A signal that comes while the copy is given its name, or while its
// directory is synced after that, neither undoes the copy nor makes the run a
// killed one: the run ends 0 with the whole copy and nothing else.
TEST(SafeOutput, SignalWhileTheCopyIsPublishedLetsTheRunEndZero) {
  const Manual m = make_manual(300 * 1024);
  for (bool named : {false, true}) {
    for (const char* place : {"link", "sync"}) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << (named ? "named " : "unnamed ") << "signal " << sig << " at " << place);
        TempDir dir;
        write_file(dir.file("MEBU.DOC"), m.text);
        std::vector<std::string> environment = {"ZOLK_FAULT_SIGNAL=" + std::to_string(sig),
                                                std::string("ZOLK_FAULT_SIGNAL_AT=") + place};
        if (named) environment.push_back("ZOLK_FAULT_NO_TMPFILE=1");
        RunOptions options{{"/D=A:"}};
        options.extra_environment = with_shim(environment);
        const RunResult r = run_zolk(dir.path(), options);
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
bool is_proc_path(const CallInfo& call) { return call.path.starts_with("/proc/"); }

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
    driver::close_host_directory(directory_);
    ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    FaultyHost::TearDown();
  }

  // No /proc: an unnamed file cannot be named.
  static void hide_proc() {
    fail({.call = Call::stat_at, .error = ENOENT, .applies = is_proc_path});
    fail({.call = Call::link_at, .error = ENOENT, .applies = is_proc_path});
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
  driver::HostDirectory directory_;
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
  fail(no_unnamed_files);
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

}  // namespace
