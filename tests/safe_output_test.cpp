// The copy appears whole or not at all: real faults (a full file system, I/O
// errors from a preloaded shim, signals, rival runs) and outputs that must
// never be touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/host.h"
#include "run_zolk.h"
#include "test_support.h"

namespace {

using namespace test_support;
using Files = std::map<std::string, std::string>;

const std::string heading = "MEBU " + sjis::user_manual + "\r\n";

// A manual of about `bytes` bytes, chapters every 50 lines, and its copy.
struct Manual {
  std::string text, copy;
};

Manual make_manual(std::size_t bytes) {
  Manual m;
  const std::string line = "This line is part of a chapter and ends with CR LF.\r\n";
  for (int n = 0; m.text.size() < bytes; ++n) {
    const bool before_heading = n % 50 == 49;
    const std::string& l = n % 50 == 0 && n > 0 ? heading : line;
    m.text += l;
    m.copy += before_heading ? "\f\r\n" : l;
  }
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
    EXPECT_EQ(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}}));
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
    EXPECT_EQ(snapshot(dir.file("small")), (Files{{"MEBU.DOC", m.text}}));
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
  EXPECT_EQ(snapshot(dir.file("locked")), (Files{{"MEBU.DOC", m.text}}));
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
    EXPECT_EQ(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}}));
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
    EXPECT_EQ(snapshot(dir.path()), before);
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
    EXPECT_EQ(snapshot(dir.path()), (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}}));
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
          EXPECT_EQ(after, (Files{{"MEBU.DOC", m.text}, {"MEBU.OUT", m.copy}}));
          continue;
        }
        ++interrupted;
        EXPECT_EQ(r.signal, sig);
        // SIGKILL gives no chance to remove a named temporary; the output
        // path is still untouched.
        if (sig == SIGKILL && named) {
          EXPECT_EQ(after.count("MEBU.OUT"), 0u);
          EXPECT_EQ(after.at("MEBU.DOC"), m.text);
        } else {
          EXPECT_EQ(after, (Files{{"MEBU.DOC", m.text}}));
        }
      }
    }
  }
  EXPECT_GT(interrupted, 0) << "no signal came during a copy";
}

TEST(PendingOutput, NamedTemporaryIsRemovedAndNeverReplacesAnEntry) {
  TempDir dir;
  driver::PendingOutput out;
  ASSERT_EQ(driver::create_pending_output(dir.file("OUT").c_str(), out, false), driver::OutputResult::done);
  ASSERT_NE(out.temp_path[0], '\0');
  EXPECT_TRUE(exists(out.temp_path));
  write_file(dir.file("OUT"), "rival");
  EXPECT_EQ(driver::publish_pending_output(out), driver::OutputResult::exists);
  driver::remove_pending_output(out);
  ::close(out.handle);
  EXPECT_EQ(snapshot(dir.path()), (Files{{"OUT", "rival"}}));
}

}  // namespace
