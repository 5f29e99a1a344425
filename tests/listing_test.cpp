// The break listing of /L, run as a user would: what it prints to a file or
// pipe byte for byte, its status, and that it writes nothing into the folder
// whatever comes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "manual_generator.h"
#include "reference_model.h"
#include "run_zolk.h"
#include "test_support.h"

namespace {

using namespace test_support;
using Files = std::map<std::string, std::string>;

const std::string& title = sjis::user_manual;
const std::string heading = "MEBU " + title + " 2";

// 改ページは %s 個、章は %s 個、コピーから文字が消える行は %s 行です。
std::string closing(int form_feeds, int chapters, int lost) {
  return "\x89\xFC\x83y\x81[\x83W\x82\xCD " + std::to_string(form_feeds) + " \x8C\xC2\x81" "A\x8F\xCD\x82\xCD " +
         std::to_string(chapters) +
         " \x8C\xC2\x81" "A\x83R\x83s\x81[\x82\xA9\x82\xE7\x95\xB6\x8E\x9A\x82\xAA\x8F\xC1\x82\xA6\x82\xE9\x8Ds\x82\xCD " +
         std::to_string(lost) + " \x8Ds\x82\xC5\x82\xB7\x81" "B\r\n";
}

// What every listing of the default document begins with.
const std::string listing_start = sjis::banner + title + sjis::processing;

struct Case {
  const char* name;
  Files before;
  RunOptions run;
  std::string out;  // after the banner and the processing line
  std::string err;
  int status;
};

std::vector<Case> cases() {
  const std::string here = current_directory_drive();
  const std::string manual = "intro\r\n\r\n" + heading + "\r\nbody\r\n";
  // Text before each heading but the first: line 1 is never replaced.
  const std::string lossy = "intro\r\n" + heading + "\r\nbody\r\n\r\n" + heading + "\r\nend\r\n" + heading + "\r\n";
  const std::string long_line = std::string(300, 'x');  // pieces of 255 and 45 bytes
  return {
      {"a heading after a blank line", {{"MEBU.DOC", manual}}, {{"/D=" + here, "/L"}},
       "3:" + heading + "\r\n" + closing(1, 1, 0), "", 0},
      {"lines that held text, each group apart", {{"MEBU.DOC", lossy}}, {{"/D=" + here, "-l"}},
       "1-intro\r\n2:" + heading + "\r\n--\r\n5:" + heading + "\r\n--\r\n6-end\r\n7:" + heading + "\r\n" +
           closing(3, 3, 2),
       "", 0},
      {"the form feeds of /F and /B, each a group", {{"MEBU.DOC", manual}}, {{"/D=" + here, "/F", "/B", "/L+"}},
       "0:\r\n--\r\n3:" + heading + "\r\n--\r\n$:\r\n" + closing(3, 1, 0), "", 0},
      {"a heading on the first line is a chapter without a form feed", {{"MEBU.DOC", heading + "\r\nbody\r\n"}},
       {{"/D=" + here, "/L"}}, closing(0, 1, 0), "", 0},
      {"no heading at all", {{"MEBU.DOC", "intro\r\nbody\r\n"}}, {{"/D=" + here, "/L"}}, closing(0, 0, 0), "", 0},
      {"a later piece of a long line has its line's number",
       {{"MEBU.DOC", "intro\r\n" + long_line + "\r\n" + heading + "\r\n"}}, {{"/D=" + here, "/L"}},
       "2-" + long_line.substr(255) + "\r\n3:" + heading + "\r\n" + closing(1, 1, 1), "", 0},
      {"a heading in the second piece of its line",
       {{"MEBU.DOC", "intro\r\n" + std::string(255, 'y') + heading + "\r\n"}}, {{"/D=" + here, "/L"}},
       "2-" + std::string(255, 'y') + "\r\n2:" + heading + "\r\n" + closing(1, 1, 1), "", 0},
      {"NUL and a lone CR stand as they are", {{"MEBU.DOC", std::string("intro\r\na\0b\rc\r\n", 14) + heading + "\r\n"}},
       {{"/D=" + here, "/L"}}, std::string("2-a\0b\rc\r\n", 9) + "3:" + heading + "\r\n" + closing(1, 1, 1), "", 0},
      {"nothing after the end-of-file mark counts",
       {{"MEBU.DOC", "intro\r\n\r\n" + heading + "\r\nend\x1A\r\n\r\n" + heading + "\r\n"}}, {{"/D=" + here, "/L"}},
       "3:" + heading + "\r\n" + closing(1, 1, 0), "", 0},
      {"UTF-8 under /U, the byte-order mark no part of line 1",
       {{"MEBU.DOC", "\xEF\xBB\xBFintro\r\nMEBU 利用者マニュアル\r\n"}}, {{"/D=" + here, "/L", "/U"}},
       "1-intro\r\n2:MEBU 利用者マニュアル\r\n" + closing(1, 1, 1), "", 0},
      {"an earlier output is no error and stays", {{"MEBU.DOC", manual}, {"MEBU.OUT", "earlier"}},
       {{"/D=" + here, "/L"}}, "3:" + heading + "\r\n" + closing(1, 1, 0), "", 0},
      {"from ZOLKOPT", {{"MEBU.DOC", manual}}, {{"/D=" + here}, "/L"}, "3:" + heading + "\r\n" + closing(1, 1, 0), "",
       0},
      {"the manual not found", {}, {{"/D=" + here, "/L"}}, "", here + "MEBU    .DOC" + sjis::not_found, 3},
      {"no such document", {}, {{"/T=9", "/L"}}, "", sjis::no_such_document, 1},
      {"an invalid suffix", {{"MEBU.DOC", manual}}, {{"/D=" + here, "/L=1"}}, "", sjis::invalid_switch("/L=1"), 10},
  };
}

// The bytes a case's run is expected to print before its entries.
std::string start_of(const Case& c) { return c.status == 0 ? listing_start : sjis::banner; }

TEST(Listing, EveryCaseByteForByteAndNothingWritten) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.before) write_file(dir.file(name), bytes);
    const Files before = snapshot(dir.path());
    const RunResult r = run_zolk(dir.path(), c.run);
    EXPECT_EQ(r.out, start_of(c) + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(same_files(snapshot(dir.path()), before));
  }
}

// The listing is of the copy the same run makes without /L: each heading it
// names follows a form-feed line of the copy, in the same order, and its
// count is the copy's form feeds (the generated manuals hold none of their
// own). The pass's own test holds every entry to the model.
TEST(Listing, AgreesWithTheCopyOfTheSameRun) {
  const std::string here = current_directory_drive();
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{}, {"/F", "/B"}, {"/U"}, {"/F", "/U"}}) {
    SCOPED_TRACE(testing::Message() << switches.size() << " switches");
    const bool utf8 = std::find(switches.begin(), switches.end(), "/U") != switches.end();
    for (const auto kind : {utf8 ? manual_generator::Kind::utf8_prose : manual_generator::Kind::prose,
                            manual_generator::Kind::long_lines_before_headings}) {
      if (utf8 && kind != manual_generator::Kind::utf8_prose) continue;
      const std::string text = manual_generator::manual(512 * 1024, 7, kind);
      TempDir dir;
      write_file(dir.file("MEBU.DOC"), text);
      std::vector<std::string> args{"/D=" + here, "/L"};
      args.insert(args.end(), switches.begin(), switches.end());
      const RunResult listed = run_zolk(dir.path(), {args});
      ASSERT_EQ(listed.status, 0) << listed.err;
      args[1] = "/L-";
      ASSERT_EQ(run_zolk(dir.path(), {args}).status, 0);
      const std::string copy = read_file(dir.file("MEBU.OUT"));

      // The headings of the listing, and the lines after the copy's
      // form-feed lines.
      std::vector<std::string> listed_headings;
      std::size_t lost = 0;
      const std::string entries = listed.out.substr(listing_start.size());
      for (std::size_t at = 0; at < entries.size();) {
        const std::size_t end = entries.find("\r\n", at);
        const std::string line = entries.substr(at, end - at);
        at = end + 2;
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string::npos) continue;
        if (line[digits] == ':' && line != "0:") listed_headings.push_back(line.substr(digits + 1));
        if (line[digits] == '-') ++lost;
      }
      // A form-feed line may follow a piece of a long line; /F's form feed
      // stands first, before the manual's first line.
      const bool first = std::find(switches.begin(), switches.end(), "/F") != switches.end();
      std::vector<std::string> copy_headings;
      for (std::size_t at = copy.find("\f\r\n", first ? 1 : 0); at != std::string::npos;
           at = copy.find("\f\r\n", at + 1)) {
        const std::size_t start = at + 3;
        copy_headings.push_back(copy.substr(start, copy.find("\r\n", start) - start));
      }
      ASSERT_EQ(listed_headings.size(), copy_headings.size());
      for (std::size_t i = 0; i < copy_headings.size(); ++i) {
        // A heading piece is at most 255 bytes of its line.
        EXPECT_EQ(copy_headings[i].substr(0, listed_headings[i].size()), listed_headings[i]) << i;
      }
      const std::size_t form_feeds = std::count(copy.begin(), copy.end(), '\f');
      EXPECT_GT(copy_headings.size(), 10u);
      EXPECT_TRUE(entries.ends_with(closing(static_cast<int>(form_feeds), static_cast<int>(copy_headings.size()),
                                            static_cast<int>(lost))))
          << entries.substr(entries.size() - 200);
    }
  }
}

#if !defined(_WIN32)
// A listing nobody reads ends the run with status 3, and says nothing of it.
TEST(Listing, ClosedPipeEndsTheRunQuietly) {
  TempDir dir;
  write_file(dir.file("MEBU.DOC"), manual_generator::manual(4 * 1024 * 1024, 3));
  RunOptions options{{"/D=A:", "/L"}};
  options.stdout_to_closed_pipe = true;
  const RunResult r = run_zolk(dir.path(), options);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

// A folder the user cannot write is no error: the listing writes nothing.
TEST(Listing, ReadOnlyFolderIsNoError) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("ro"));
  write_file(dir.file("ro/MEBU.DOC"), "intro\r\n\r\n" + heading + "\r\n");
  std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
  RunOptions options{{"/D=A:ro/", "/L"}};
  if (::geteuid() == 0) options.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  const RunResult r = run_zolk(dir.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, listing_start + "3:" + heading + "\r\n" + closing(1, 1, 0));
  EXPECT_FALSE(exists(dir.file("ro/MEBU.OUT")));
}
#endif

// /L then /L- makes the copy, as a run without /L does.
TEST(Listing, ClearedByALaterSwitch) {
  const std::string here = current_directory_drive();
  TempDir dir;
  write_file(dir.file("MEBU.DOC"), "intro\r\n\r\n" + heading + "\r\n");
  const RunResult r = run_zolk(dir.path(), {{"/D=" + here, "/L-"}, "/L"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, sjis::finished_run(title, here + "MEBU    .OUT"));
  EXPECT_EQ(read_file(dir.file("MEBU.OUT")), "intro\r\n\f\r\n" + heading + "\r\n");
}

}  // namespace
