// The copy appears whole or not at all: real faults (a full file system, I/O
// errors from a preloaded shim, signals, rival runs) and outputs that must
// never be touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
#include "driver/host_output.h"
#include "manual_generator.h"
#include "reference_model.h"
#include "textio/textio.h"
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

struct FailureCase {
  const char* name;
  std::vector<std::string> environment;
  std::size_t manual_bytes;
  std::string err;
};

TEST(SafeOutput, FailuresDuringTheCopyAreReportedAndLeaveNothing) {
  const FailureCase cases[] = {
      {"read error", {"ZOLK_FAULT_READ_AFTER=1"}, 400 * 1024, "A:MEBU    .DOC" + sjis::cannot_read},
      {"read error at once", {"ZOLK_FAULT_READ_AFTER=0"}, 1000, "A:MEBU    .DOC" + sjis::cannot_read},
      {"write error", {"ZOLK_FAULT_WRITE_AFTER=1"}, 400 * 1024, "A:MEBU    .OUT" + sjis::cannot_write},
      {"write error at the last flush", {"ZOLK_FAULT_WRITE_AFTER=0"}, 1000, "A:MEBU    .OUT" + sjis::cannot_write},
      {"sync error", {"ZOLK_FAULT_FSYNC=1"}, 1000, "A:MEBU    .OUT" + sjis::cannot_write},
      {"write error, named temporary", {"ZOLK_FAULT_WRITE_AFTER=1", "ZOLK_FAULT_NO_TMPFILE=1"}, 400 * 1024,
       "A:MEBU    .OUT" + sjis::cannot_write},
      {"sync error, named temporary", {"ZOLK_FAULT_FSYNC=1", "ZOLK_FAULT_NO_TMPFILE=1"}, 1000,
       "A:MEBU    .OUT" + sjis::cannot_write},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Manual m = make_manual(c.manual_bytes);
    write_file(dir.file("MEBU.DOC"), m.text);
    RunOptions options{{"/D=A:"}};
    options.extra_environment = with_shim(c.environment);
    const RunResult r = run_zolk(dir.path(), options);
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

TEST(SafeOutput, NamedTemporaryAndRenameFallbacksPublishTheSameCopy) {
  const std::vector<std::string> ways[] = {
      {},
      {"ZOLK_FAULT_NO_TMPFILE=1"},
      {"ZOLK_FAULT_NO_TMPFILE=1", "ZOLK_FAULT_NO_LINK=1"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.empty() ? "unnamed" : way.back());
    TempDir dir;
    const Manual m = make_manual(300 * 1024);
    write_file(dir.file("MEBU.DOC"), m.text);
    RunOptions options{{"/D=A:"}};
    options.extra_environment = with_shim(way);
    const mode_t mask = ::umask(027);
    const RunResult r = run_zolk(dir.path(), options);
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
      {"dangling symbolic link", [](const TempDir& d) { ::symlink("nowhere", d.file("MEBU.OUT").c_str()); }},
      {"symbolic link to a file",
       [](const TempDir& d) {
         write_file(d.file("target"), "target text");
         ::symlink("target", d.file("MEBU.OUT").c_str());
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
      {"link to a device", [](const TempDir& d) { ::symlink("/dev/zero", d.file("MEBU.DOC").c_str()); }},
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

// The making of the output with its system calls made to fail in-process.
struct LayerFaults {
  bool no_proc = false;           // no /proc: an unnamed file cannot be named
  int directory_sync_error = 0;   // errno of a failing directory fsync, or 0
};
LayerFaults layer_faults;

bool is_proc_path(const char* path) { return std::strncmp(path, "/proc/", 6) == 0; }

int faulty_stat_at(int dir, const char* path, struct stat* st, int flags) {
  if (layer_faults.no_proc && is_proc_path(path)) {
    errno = ENOENT;
    return -1;
  }
  return textio::host_system_layer().stat_at(dir, path, st, flags);
}

int faulty_link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (layer_faults.no_proc && is_proc_path(from)) {
    errno = ENOENT;
    return -1;
  }
  return textio::host_system_layer().link_at(from_dir, from, to_dir, to, flags);
}

int faulty_sync(int handle) {
  struct stat st;
  if (layer_faults.directory_sync_error != 0 && ::fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = layer_faults.directory_sync_error;
    return -1;
  }
  return textio::host_system_layer().sync(handle);
}

class PublishFaults : public testing::Test {
 protected:
  void SetUp() override {
    layer_faults = LayerFaults{};
    textio::SystemLayer layer = textio::host_system_layer();
    layer.stat_at = faulty_stat_at;
    layer.link_at = faulty_link_at;
    layer.sync = faulty_sync;
    textio::set_system_layer(layer);
  }
  void TearDown() override { textio::set_system_layer(textio::host_system_layer()); }

  // Makes and publishes OUT in `dir` holding "copy"; what publishing gave.
  driver::OutputResult make_output(bool unnamed_allowed, bool& named) {
    driver::PendingOutput out;
    EXPECT_EQ(driver::create_pending_output(dir.file("OUT").c_str(), out, unnamed_allowed), driver::OutputResult::done);
    named = out.temp_name[0] != '\0';
    EXPECT_EQ(::write(out.handle, "copy", 4), 4);
    const driver::OutputResult result = driver::publish_pending_output(out);
    driver::remove_pending_output(out);
    ::close(out.handle);
    return result;
  }

  TempDir dir;
};

TEST_F(PublishFaults, WithoutProcTheNamedTemporaryIsUsed) {
  layer_faults.no_proc = true;
  bool named = false;
  EXPECT_EQ(make_output(true, named), driver::OutputResult::done);
  EXPECT_TRUE(named);
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"OUT", "copy"}})));
}

TEST_F(PublishFaults, FailedDirectorySyncTakesTheNameBack) {
  for (bool unnamed_allowed : {true, false}) {
    SCOPED_TRACE(unnamed_allowed ? "unnamed" : "named temporary");
    layer_faults.directory_sync_error = EIO;
    bool named = false;
    EXPECT_EQ(make_output(unnamed_allowed, named), driver::OutputResult::failed);
    EXPECT_EQ(named, !unnamed_allowed);
    EXPECT_TRUE(same_files(snapshot(dir.path()), Files{}));
  }
}

TEST_F(PublishFaults, DirectoryThatCannotBeSyncedIsNoFailure) {
  layer_faults.directory_sync_error = EINVAL;
  bool named = false;
  EXPECT_EQ(make_output(true, named), driver::OutputResult::done);
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"OUT", "copy"}})));
}

TEST(PendingOutput, NamedTemporaryIsRemovedAndNeverReplacesAnEntry) {
  TempDir dir;
  driver::PendingOutput out;
  ASSERT_EQ(driver::create_pending_output(dir.file("OUT").c_str(), out, false), driver::OutputResult::done);
  ASSERT_NE(out.temp_name[0], '\0');
  EXPECT_TRUE(exists(dir.file(out.temp_name)));
  write_file(dir.file("OUT"), "rival");
  EXPECT_EQ(driver::publish_pending_output(out), driver::OutputResult::exists);
  driver::remove_pending_output(out);
  ::close(out.handle);
  EXPECT_TRUE(same_files(snapshot(dir.path()), (Files{{"OUT", "rival"}})));
}

}  // namespace
