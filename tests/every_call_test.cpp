// Every host call of a whole run made to fail in turn, each in a run of its
// own (the run ends the process): a run ends 0 with the whole copy and
// nothing else of it, or with another status, nothing of it, and an earlier
// output untouched; a call cut short by a signal gives the clean run. A
// killed run's temporary in the folder is gone once the run has marked it.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manual_generator.h"
#include "reference_model.h"
#include "run_zolk.h"
#include "test_support.h"

namespace {

using namespace test_support;
using Files = std::map<std::string, std::string>;

// One call of a clean run, as the faulting zolk logs it.
struct LoggedCall {
  long number;
  std::string name;
  int handle;
  int flags;

  // A look at a directory's entries, which a directory that may not be read
  // refuses: the names then are taken as they stand.
  bool lists_a_directory() const {
#if defined(_WIN32)
    return false;
#else
    return (name == "open_at" && (flags & O_DIRECTORY) != 0) || name == "read_directory";
#endif
  }
  // A call that a signal may cut short after its work is done.
  bool may_be_cut_after_work() const {
    return name == "link_at" || name == "rename_at" || name == "unlink_at" || name == "close";
  }
};

std::vector<LoggedCall> calls_of(const std::string& log) {
  std::vector<LoggedCall> calls;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    LoggedCall call{};
    fields >> call.number >> call.name >> call.handle >> call.flags;
    calls.push_back(call);
  }
  return calls;
}

// The calls that make, read and end the run's watch on the manual (POSIX):
// the watch's own, the read of its descriptor, and what checks the manual's
// name where /proc is hidden (after the watch's last making, before the
// run's next read). None of them may fail the run.
std::set<long> watch_calls(const std::vector<LoggedCall>& calls) {
  std::set<long> numbers;
  int watch = -1;
  bool checking_name = false;
  for (const LoggedCall& call : calls) {
    if (call.name == "read") checking_name = false;
    if (call.name == "watch_add") {
      watch = call.handle;
      checking_name = true;
    }
    if (call.name.starts_with("watch_") || checking_name ||
        (call.name == "read" && call.handle == watch)) {
      numbers.insert(call.number);
    }
  }
  return numbers;
}

// The ways a run starts: what stands in its directory, and the faulting
// zolk's own settings.
struct RunSetup {
  const char* name;
  Files before;
  std::vector<std::string> environment;
  std::string leftover = {};  // a killed run's temporary among `before`, which the run removes
};

const std::string here = current_directory_drive();
const std::string& title = sjis::user_manual;

RunResult run_faulting(const TempDir& dir, const RunSetup& setup, std::vector<std::string> environment,
                       std::vector<std::string> switches = {}) {
  for (const auto& [name, bytes] : setup.before) write_file(dir.file(name), bytes);
  RunOptions options{{"/D=" + here}};
  options.args.insert(options.args.end(), switches.begin(), switches.end());
  options.program = ZOLK_FAULTING_BINARY;
  options.extra_environment = setup.environment;
  options.extra_environment.insert(options.extra_environment.end(), environment.begin(), environment.end());
  return run_zolk(dir.path(), options);
}

// The errors each call is made to fail with: every one the system may give
// for a file, a directory or a console call, and a signal.
struct Error {
  const char* name;
  int number;
  bool after_work = false;
};

std::vector<Error> errors() {
  std::vector<Error> list = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"ENOMEM", ENOMEM},
                             {"EBADF", EBADF}};
#if !defined(_WIN32)
  // Windows calls are not interrupted by signals.
  list.push_back({"EINTR", EINTR});
  list.push_back({"EINTR after the work", EINTR, true});
#endif
  return list;
}

TEST(EveryCall, FailingAnyCallLeavesTheWholeCopyOrNothing) {
  const std::string manual = manual_generator::manual(600 * 1024, 1);
  const std::string copy = reference::pass(manual, title, false, false);
  const std::string input_path = here + "MEBU    .DOC";
  const std::string output_path = here + "MEBU    .OUT";
  std::vector<RunSetup> setups = {
      {"unnamed temporary", {{"MEBU.DOC", manual}}, {}},
      {"earlier output in another case", {{"MEBU.DOC", manual}, {"mebu.out", "earlier"}}, {}},
  };
#if !defined(_WIN32)
  // On a file system whose clock keeps its tick, which makes the run watch
  // its manual.
  setups.push_back({"named temporary, /proc hidden", {{"MEBU.DOC", manual}}, {"ZOLK_NO_PROC=1", "ZOLK_COARSE_CLOCK=1"}});
  setups.push_back({"named temporary, linked and unlinked", {{"MEBU.DOC", manual}},
                    {"ZOLK_NO_PROC=1", "ZOLK_NO_RENAME=1", "ZOLK_COARSE_CLOCK=1"}});
#else
  setups.push_back({"a killed run's empty temporary", {{"MEBU.DOC", manual}, {".zolk-1-0.tmp", ""}}, {}, ".zolk-1-0.tmp"});
#endif
  // What a failed run may say: each message names the file concerned.
  const std::vector<std::string> failure_messages = {
      input_path + sjis::not_found, input_path + sjis::cannot_read, output_path + sjis::cannot_write,
      output_path + sjis::exists};
  for (const RunSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    const bool earlier = setup.before.count("mebu.out") != 0;
    TempDir log_dir;
    RunResult clean;
    Files clean_files;
    {
      TempDir dir;
      clean = run_faulting(dir, setup, {"ZOLK_CALL_LOG=" + log_dir.file("calls")});
      clean_files = snapshot(dir.path());
    }
    Files expected = setup.before;
    expected.erase(setup.leftover);
    if (!earlier) expected["MEBU.OUT"] = copy;
    ASSERT_EQ(clean.status, earlier ? 2 : 0);
    ASSERT_TRUE(same_files(clean_files, expected));
    const std::vector<LoggedCall> calls = calls_of(read_file(log_dir.file("calls")));
    ASSERT_GT(calls.size(), 5u);
    // The copy's descriptor: the one written to besides standard output and
    // error. Its writes, its sync, its close and the directory's sync are
    // what makes it whole on the device: none of them may fail unseen.
    int copy_handle = -1;
    long copy_closed = 0;  // the number of the call that closes it
    for (const LoggedCall& call : calls) {
      if (call.name == "write_gathered" && call.handle > 2) copy_handle = call.handle;
      if (call.name == "close" && call.handle == copy_handle) copy_closed = call.number;
    }
    // The call that removes the killed run's temporary: its mark for deletion,
    // the first after the open of it. Only a fault no later may leave it.
    long leftover_marked = 0;
    for (std::size_t i = 0; i + 1 < calls.size() && !setup.leftover.empty(); ++i) {
      if (calls[i].name != "open_unshared") continue;
      for (std::size_t j = i + 1; j < calls.size() && leftover_marked == 0; ++j) {
        if (calls[j].name == "mark_for_deletion") leftover_marked = calls[j].number;
      }
      break;
    }
    if (!setup.leftover.empty()) {
      ASSERT_GT(leftover_marked, 0);
    }
    const std::set<long> of_the_watch = watch_calls(calls);
    const bool coarse = std::count(setup.environment.begin(), setup.environment.end(), "ZOLK_COARSE_CLOCK=1") != 0;
    ASSERT_TRUE(earlier || !coarse || !of_the_watch.empty()) << "a watch on the manual";
    const auto makes_the_copy_whole = [&](const LoggedCall& call) {
      return call.name == "sync" || (call.name == "write_gathered" && call.handle == copy_handle) ||
             call.number == copy_closed;
    };

    for (const LoggedCall& call : calls) {
      for (const Error& error : errors()) {
        if (error.after_work && !call.may_be_cut_after_work()) continue;
        SCOPED_TRACE(testing::Message() << "call " << call.number << " " << call.name << " on " << call.handle
                                        << " fails with " << error.name);
        TempDir dir;
        std::vector<std::string> environment = {"ZOLK_FAIL_CALL=" + std::to_string(call.number),
                                                "ZOLK_FAIL_ERROR=" + std::to_string(error.number)};
        if (error.after_work) environment.push_back("ZOLK_FAIL_AFTER_WORK=1");
        const RunResult r = run_faulting(dir, setup, environment);
        if (of_the_watch.count(call.number) != 0) {
          EXPECT_EQ(r.status, clean.status) << "a failed watch fails nothing: the times alone tell";
        }
        Files after = snapshot(dir.path());
        if (!setup.leftover.empty()) {
          const bool kept = after.erase(setup.leftover) != 0;
          EXPECT_TRUE(!kept || call.number <= leftover_marked) << "the killed run's temporary goes once it is marked";
        }
        // A message that fails to reach its stream is lost, and only that.
        const bool to_output = call.name == "write_gathered" && call.handle == 1;
        const bool to_error = call.name == "write_gathered" && call.handle == 2;
        if (error.number == EINTR) {
          EXPECT_EQ(r.status, clean.status);
          EXPECT_EQ(r.out, clean.out);
          EXPECT_EQ(r.err, clean.err);
          EXPECT_TRUE(same_files(after, clean_files));
          continue;
        }
        if (r.status == 0) {
          EXPECT_FALSE(!earlier && makes_the_copy_whole(call)) << "a failure reported as success";
          Files whole = clean_files;
          if (earlier) {
            // Refused a listing, the names are exact, and "mebu.out" is not
            // "MEBU.OUT": the copy stands beside it.
            EXPECT_TRUE(error.number == EACCES && call.lists_a_directory()) << "an earlier output was overlooked";
            whole["MEBU.OUT"] = copy;
          }
          EXPECT_TRUE(same_files(after, whole));
          if (!to_output) {
            EXPECT_EQ(r.out, sjis::finished_run(title, output_path));
          }
          EXPECT_EQ(r.err, "");
          continue;
        }
        EXPECT_TRUE(r.status == 2 || r.status == 3) << "status " << r.status;
        Files before = setup.before;
        before.erase(setup.leftover);
        EXPECT_TRUE(same_files(after, before)) << "a failed run leaves nothing and changes nothing";
        EXPECT_EQ(r.out.find(sjis::completed), std::string::npos) << "no completion message";
        if (!to_error) {
          bool known = false;
          for (const std::string& message : failure_messages) known = known || r.err == message;
          EXPECT_TRUE(known) << "stderr: " << r.err;
        }
        if (!earlier) {
          EXPECT_NE(r.status, 2) << "no earlier output to refuse";
        }
      }
    }
  }
}

// A listing (/L) writes nothing into the folder whatever fails, an earlier
// output standing there included: it ends 0 with the whole listing, or 3
// with a message and no closing line; a failed watch changes nothing.
TEST(EveryCall, FailingAnyCallOfAListingWritesNothing) {
  const std::string manual = manual_generator::manual(600 * 1024, 1);
  // On a file system whose clock keeps its tick: the listing's watch too.
  const RunSetup setup{"a listing", {{"MEBU.DOC", manual}, {"MEBU.OUT", "earlier"}}, {"ZOLK_COARSE_CLOCK=1"}};
  const std::string input_path = here + "MEBU    .DOC";
  TempDir log_dir;
  RunResult clean;
  {
    TempDir dir;
    clean = run_faulting(dir, setup, {"ZOLK_CALL_LOG=" + log_dir.file("calls")}, {"/L"});
    ASSERT_TRUE(same_files(snapshot(dir.path()), setup.before));
  }
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(clean.err, "");
  // The closing line: the last line of the listing.
  const std::string closing = clean.out.substr(clean.out.rfind("\r\n", clean.out.size() - 3) + 2);
  const std::vector<LoggedCall> calls = calls_of(read_file(log_dir.file("calls")));
  const std::set<long> of_the_watch = watch_calls(calls);
  for (const LoggedCall& call : calls) {
    for (const Error& error : errors()) {
      if (error.after_work && !call.may_be_cut_after_work()) continue;
      SCOPED_TRACE(testing::Message() << "call " << call.number << " " << call.name << " on " << call.handle
                                      << " fails with " << error.name);
      TempDir dir;
      std::vector<std::string> environment = {"ZOLK_FAIL_CALL=" + std::to_string(call.number),
                                              "ZOLK_FAIL_ERROR=" + std::to_string(error.number)};
      if (error.after_work) environment.push_back("ZOLK_FAIL_AFTER_WORK=1");
      const RunResult r = run_faulting(dir, setup, environment, {"/L"});
      EXPECT_TRUE(same_files(snapshot(dir.path()), setup.before)) << "a listing writes nothing";
      const bool to_output = call.name == "write_gathered" && call.handle == 1;
      if (error.number == EINTR || of_the_watch.count(call.number) != 0) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, clean.out);
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_TRUE(r.status == 0 || r.status == 3) << "status " << r.status;
      if (to_output) {
        EXPECT_EQ(r.status, 3) << "the listing is what the run makes";
        continue;
      }
      if (r.status == 0) {
        EXPECT_EQ(r.out, clean.out);
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_FALSE(r.out.ends_with(closing)) << "no closing line after a failure";
      if (call.name != "write_gathered" || call.handle != 2) {
        EXPECT_TRUE(r.err == input_path + sjis::not_found || r.err == input_path + sjis::cannot_read)
            << "stderr: " << r.err;
      }
    }
  }
}

}  // namespace
