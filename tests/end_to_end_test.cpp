// The built zolk, run in a fresh directory per case: stdout, stderr, exit
// status and every file afterwards, byte for byte.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <iconv.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The usage text, line by line: leading blanks, then the text.
std::string usage_text() {
  const std::pair<int, std::string> lines[] = {
      {5, "usage ZOLK [/T=n] [/F] [/B] [/D=dir]"},
      // options: /T=n   対象となるドキュメントを指定します.
      {11, "options: /T=n   \x91\xCE\x8F\xDB\x82\xC6\x82\xC8\x82\xE9\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g\x82\xF0"
           "\x8Ew\x92\xE8\x82\xB5\x82\xDC\x82\xB7."},
      // 0: MEBU    .DOC (ディフォルト)
      {31, "0: MEBU    .DOC (\x83" "f\x83" "B\x83t\x83H\x83\x8B\x83g)"},
      {31, "1: README  .DOC"},
      {31, "2: READ1ST .DOC"},
      {31, "3: UPDATE  .DOC"},
      {31, "4: ZOLK    .DOC"},
      // /F     先頭にも^Lを入れる.
      {20, "/F     \x90\xE6\x93\xAA\x82\xC9\x82\xE0^L\x82\xF0\x93\xFC\x82\xEA\x82\xE9."},
      // /B     末尾にも^Lを入れる.
      {20, "/B     \x96\x96\x94\xF6\x82\xC9\x82\xE0^L\x82\xF0\x93\xFC\x82\xEA\x82\xE9."},
      // /D=dir マニュアルのあるディレクトリィ
      {20, "/D=dir \x83}\x83j\x83\x85\x83" "A\x83\x8B\x82\xCC\x82\xA0\x82\xE9\x83" "f\x83" "B\x83\x8C\x83N\x83g"
           "\x83\x8A\x83" "B"},
  };
  std::string text;
  for (const auto& [blanks, line] : lines) text += std::string(blanks, ' ') + line + "\r\n";
  return text;
}

const std::string& title = sjis::user_manual;
const std::string heading = "MEBU " + title + " 2\r\n";
// A small manual and the copy zolk makes of it.
const std::string manual = "intro\r\n\r\n" + heading + "body\r\n";
const std::string copy = "intro\r\n\f\r\n" + heading + "body\r\n";

struct Case {
  const char* name;
  Files before;
  RunOptions run;
  std::string out;
  std::string err;
  int status;
  Files added;  // files there afterwards that were not there before
};

const std::string usage = sjis::banner + usage_text();
// The lines --help gives after the usage text, and a terminal after /? too:
//                     /U     マニュアルを UTF-8 で読む.
//                     /L     改ページの位置を示す (コピーは作らない).
const std::string usage_more =
    "                    /U     \x83}\x83j\x83\x85\x83" "A\x83\x8B\x82\xF0 UTF-8 \x82\xC5\x93\xC7\x82\xDE.\r\n"
    "                    /L     \x89\xFC\x83y\x81[\x83W\x82\xCC\x88\xCA\x92u\x82\xF0\x8E\xA6\x82\xB7 (\x83R\x83"
    "s\x81[\x82\xCD\x8D\xEC\x82\xE7\x82\xC8\x82\xA2).\r\n";
std::vector<Case> cases() {
  const std::string here = current_directory_drive();
  const std::string default_done = sjis::finished_run(title, here + "MEBU    .OUT");
  const std::string hyo = sjis::hyo;
  const std::string readme_manual = "a\r\nMEBU " + sjis::readme + "\r\n";
  return {
      {"default manual in the current directory", {{"MEBU.DOC", manual}}, {{"/D=" + here}}, default_done, "", 0,
       {{"MEBU.OUT", copy}}},
      {"form feeds first and last", {{"MEBU.DOC", manual}}, {{"/D=" + here, "/F", "/B"}}, default_done, "", 0,
       {{"MEBU.OUT", "\f" + copy + "\f"}}},
      {"help last on the command line", {{"MEBU.DOC", manual}}, {{"/D=" + here, "/?"}}, usage, "", 0, {}},
      {"help in the variable beats a bad command line", {{"MEBU.DOC", manual}}, {{"/Q"}, "/h"}, usage, "", 0, {}},
      {"bad variable ends the run before the command line", {}, {{"/?"}, "/Q"}, sjis::banner,
       sjis::invalid_switch("/Q"), 10, {}},
      {"variable of blanks only", {{"MEBU.DOC", manual}}, {{"/D=" + here}, "    "}, default_done, "", 0,
       {{"MEBU.OUT", copy}}},
      {"empty variable", {{"MEBU.DOC", manual}}, {{"/D=" + here}, ""}, default_done, "", 0, {{"MEBU.OUT", copy}}},
      {"variable switches, command line wins", {{"MEBU.DOC", manual}}, {{"/F-"}, "/D=" + here + " /F /B"}, default_done,
       "", 0, {{"MEBU.OUT", copy + "\f"}}},
      {"tab in the variable is part of the word", {}, {{}, "/F\t/B"}, sjis::banner,
       sjis::invalid_switch("/F\t/B"), 10, {}},
      {"more than twenty words in the variable", {{"MEBU.DOC", manual}},
       {{}, "/D=" + here + " /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /B- /F"},
       default_done, "", 0, {{"MEBU.OUT", "\f" + copy}}},
      {"twenty-first word is a help request", {}, {{"/T=9"}, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 /?"},
       usage, "", 0, {}},
      {"readme title", {{"README.DOC", readme_manual}}, {{"/D=" + here, "/T=1"}},
       sjis::finished_run(sjis::readme, here + "README  .OUT"), "", 0,
       {{"README.OUT", "\f\r\nMEBU " + sjis::readme + "\r\n"}}},
      {"number wraps at 16 bits", {{"UPDATE.DOC", "x\r\n"}}, {{"/D=" + here, "/T=65539"}},
       sjis::finished_run(sjis::update_manual, here + "UPDATE  .OUT"), "", 0, {{"UPDATE.OUT", "x\r\n"}}},
      {"no such document", {}, {{"/T=5"}}, sjis::banner, sjis::no_such_document, 1, {}},
      {"negative document", {}, {{"/T=-1"}}, sjis::banner, sjis::no_such_document, 1, {}},
      {"value must be joined to its switch", {{"MEBU.DOC", manual}}, {{"/D=" + here, "/T", "2"}}, default_done, "", 0,
       {{"MEBU.OUT", copy}}},
      {"directory with its separator", {{"docs/READ1ST.DOC", "x\r\n"}}, {{"/T=2", "/D=" + here + "docs\\"}},
       sjis::finished_run(sjis::beginner_manual, here + "docs\\READ1ST .OUT"), "", 0, {{"docs/READ1ST.OUT", "x\r\n"}}},
      {"directory with a slash", {{"docs/READ1ST.DOC", "x\r\n"}}, {{"/T=2", "-d:" + here + "docs/"}},
       sjis::finished_run(sjis::beginner_manual, here + "docs/READ1ST .OUT"), "", 0, {{"docs/READ1ST.OUT", "x\r\n"}}},
      {"directory without its separator runs into the name", {{"docsMEBU.DOC", "x\r\n"}}, {{"/D=" + here + "docs"}},
       sjis::finished_run(title, here + "docsMEBU    .OUT"), "", 0, {{"docsMEBU.OUT", "x\r\n"}}},
#if !defined(_WIN32)  // arguments reach a Windows program through its code page
      {"directory ending in a 0x5C trail byte", {{hyo + "MEBU.DOC", "x\r\n"}}, {{"/D=" + here + hyo}},
       sjis::finished_run(title, here + hyo + "MEBU    .OUT"), "", 0, {{hyo + "MEBU.OUT", "x\r\n"}}},
      {"directory named by a 0x5C trail byte", {{hyo + "/MEBU.DOC", "x\r\n"}}, {{"/D=" + here + hyo + "\\"}},
       sjis::finished_run(title, here + hyo + "\\MEBU    .OUT"), "", 0, {{hyo + "/MEBU.OUT", "x\r\n"}}},
#endif
      {"input found case-blind", {{"mebu.doc", manual}}, {{"/D=" + here}}, default_done, "", 0, {{"MEBU.OUT", copy}}},
      {"directory found case-blind", {{"Docs/Mebu.Doc", manual}}, {{"/D=" + here + "DOCS\\"}},
       sjis::finished_run(title, here + "DOCS\\MEBU    .OUT"), "", 0, {{"Docs/MEBU.OUT", copy}}},
      {"existing output in other case", {{"MEBU.DOC", manual}, {"mebu.out", "old"}}, {{"/D=" + here}}, sjis::banner,
       here + "MEBU    .OUT" + sjis::exists, 2, {}},
      {"existing output", {{"MEBU.DOC", manual}, {"MEBU.OUT", "old"}}, {{"/D=" + here}}, sjis::banner,
       here + "MEBU    .OUT" + sjis::exists, 2, {}},
      {"existing output and missing input", {{"MEBU.OUT", "old"}}, {{"/D=" + here}}, sjis::banner,
       here + "MEBU    .OUT" + sjis::exists, 2, {}},
      {"missing input", {}, {{"/D=" + here}}, sjis::banner, here + "MEBU    .DOC" + sjis::not_found, 3, {}},
      {"missing directory", {}, {{"/D=" + here + "nodir\\"}}, sjis::banner, here + "nodir\\MEBU    .DOC" + sjis::not_found, 3, {}},
      {"input is a directory", {{"MEBU.DOC/x", ""}}, {{"/D=" + here}}, sjis::banner, here + "MEBU    .DOC" + sjis::not_found,
       3, {}},
      {"output is a directory", {{"MEBU.DOC", manual}, {"MEBU.OUT/x", ""}}, {{"/D=" + here}}, sjis::banner,
       here + "MEBU    .OUT" + sjis::cannot_write, 3, {}},
      // Every invalid switch is refused with status 10.
      {"bad flag suffix", {}, {{"/D=" + here, "/FF"}}, sjis::banner, sjis::invalid_switch("/FF"), 10, {}},
      {"bad flag value", {}, {{"-b=1"}}, sjis::banner, sjis::invalid_switch("-b=1"), 10, {}},
      {"unknown letter", {}, {{"/X", "/?"}}, sjis::banner, sjis::invalid_switch("/X"), 10, {}},
      {"slash alone", {}, {{"/"}}, sjis::banner, sjis::invalid_switch("/"), 10, {}},
      {"dash alone", {}, {{"-"}}, sjis::banner, sjis::invalid_switch("-"), 10, {}},
      {"digit letter", {}, {{"-1"}}, sjis::banner, sjis::invalid_switch("-1"), 10, {}},
      {"directory text too long", {}, {{"/D=" + std::string(256, 'd')}}, sjis::banner,
       sjis::invalid_switch("/D=" + std::string(256, 'd')), 10, {}},
#if defined(_WIN32)  // Windows names ignore case, and so does zolk there
      {"variable named in lower case", {{"MEBU.DOC", manual}}, {{"/D=" + here}, std::nullopt, {"zolkopt=/F"}},
       default_done, "", 0, {{"MEBU.OUT", "\f" + copy}}},
#else
      {"variable named in lower case is another one", {{"MEBU.DOC", manual}}, {{"/D=" + here}, std::nullopt, {"zolkopt=/F"}},
       default_done, "", 0, {{"MEBU.OUT", copy}}},
#endif
      {"non-switch words are passed over", {{"MEBU.DOC", manual}}, {{"word", "/D=" + here, "MEBU.DOC"}}, default_done,
       "", 0, {{"MEBU.OUT", copy}}},
  };
}

TEST(EndToEnd, EveryCaseByteForByte) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.before) {
      std::filesystem::create_directories((dir.path() / name).parent_path());
      write_file(dir.file(name), bytes);
    }
    const Files before = snapshot(dir.path());
    const RunResult r = run_zolk(dir.path(), c.run);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    Files expected = before;
    for (const auto& [name, bytes] : c.added) {
      expected[name] = bytes;
      for (auto p = std::filesystem::path(name).parent_path(); !p.empty(); p = p.parent_path()) {
        expected.emplace(p.string(), "<dir>");
      }
    }
    EXPECT_TRUE(same_files(snapshot(dir.path()), expected));
  }
}

// The usage text as the program writes it: ten lines of 507 bytes in all,
// each line end counted as one byte.
TEST(EndToEnd, UsageIsTenLinesOf507Bytes) {
  TempDir dir;
  const RunResult r = run_zolk(dir.path(), {{"/?"}});
  ASSERT_EQ(r.out.substr(0, sjis::banner.size()), sjis::banner);
  const std::string text = r.out.substr(sjis::banner.size());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  EXPECT_EQ(text.size() - 10, 507u);
}

// The version alone, for a command-line word that is exactly --version,
// whatever else the command line holds; in "ZOLKOPT" it is a switch like any
// other, and an invalid one.
TEST(EndToEnd, VersionIsTheProjectsAlone) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"/X", "--version"}, {"--version", "/?"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = run_zolk(dir.path(), {args, "/T=9"});
    EXPECT_EQ(r.out, "zolk " ZOLK_VERSION "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  const RunResult r = run_zolk(dir.path(), {{}, "--version"});
  EXPECT_EQ(r.out, sjis::banner);
  EXPECT_EQ(r.err, sjis::invalid_switch("--version"));
  EXPECT_EQ(r.status, 10);
  EXPECT_TRUE(same_files(snapshot(dir.path()), Files{}));
}

TEST(EndToEnd, ReadOnlyOutputIsRefusedAndKept) {
  TempDir dir;
  write_file(dir.file("MEBU.DOC"), manual);
  write_file(dir.file("MEBU.OUT"), "old");
  make_read_only(dir.file("MEBU.OUT"));
  const std::string here = current_directory_drive();
  const RunResult r = run_zolk(dir.path(), {{"/D=" + here}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, here + "MEBU    .OUT" + sjis::exists);
  EXPECT_EQ(read_file(dir.file("MEBU.OUT")), "old");
}

#if defined(_WIN32)
// A run killed at any point of a large copy leaves either nothing or the
// whole copy: until the copy is moved into place the system removes it
// however the process ends. A kill cannot be held off on Windows, so one
// that lands after the copy got its name ends the run with the kill's status
// and the whole copy standing: either outcome goes with any status. Nor can
// the temporary be made marked for deletion: a kill between its making and
// its mark leaves it empty; and the mark is cleared just before the move, so
// a kill between the two leaves the whole copy under the temporary's name.
// Either way the next run in that folder removes it.
TEST(EndToEnd, KilledRunLeavesNothingOrTheWholeCopy) {
  const std::string text = manual_generator::manual(24 * 1024 * 1024, 1);
  const std::string expected = reference::pass(text, title, false, false);
  const std::string here = current_directory_drive();
  int killed = 0;
  for (int delay_ms : {0, 30, 150, 400}) {
    SCOPED_TRACE(testing::Message() << "killed after " << delay_ms << " ms");
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), text);
    ZolkProcess p(dir.path(), {{"/D=" + here}});
    Sleep(static_cast<DWORD>(delay_ms));
    p.kill();
    const RunResult r = p.finish();
    const Files after = snapshot(dir.path());
    if (r.status != 0 && after.count("MEBU.OUT") == 0) ++killed;
    const Files nothing{{"MEBU.DOC", text}};
    const Files whole{{"MEBU.DOC", text}, {"MEBU.OUT", expected}};
    std::string leftover;
    for (const auto& [name, bytes] : after) {
      if (name.starts_with(".zolk-") && name.ends_with(".tmp")) leftover = name;
    }
    if (r.status != 0 && !leftover.empty()) {
      Files empty = nothing, whole_temporary = nothing;
      empty[leftover] = "";
      whole_temporary[leftover] = expected;
      EXPECT_TRUE(same_files(after, empty) || same_files(after, whole_temporary))
          << "only an empty temporary, or the whole copy under its name, may be left";
      const RunResult next = run_zolk(dir.path(), {{"/D=" + here}});
      EXPECT_EQ(next.status, 0);
      EXPECT_EQ(next.err, "");
      EXPECT_TRUE(same_files(snapshot(dir.path()), whole)) << "the next run removes the temporary";
      continue;
    }
    // Status 0 always with the whole copy; any other with either.
    EXPECT_TRUE(same_files(after, r.status == 0 || after.count("MEBU.OUT") != 0 ? whole : nothing))
        << "status " << r.status;
  }
  EXPECT_GT(killed, 0) << "no run was killed during its copy";
}

// A temporary that no run holds open is a killed run's, and the next run in
// its folder removes it; a live run's, open for writing and shared for
// reading and deleting only, or already marked for deletion, is kept, and so
// is every name that is not one of ZOLK's temporaries.
TEST(EndToEnd, KilledRunsTemporariesAreRemovedLiveOnesKept) {
  const std::string text = manual_generator::manual(64 * 1024, 1);
  const std::string here = current_directory_drive();
  TempDir dir;
  const Files kept = {{"MEBU.DOC", text},        {".zolk-2-0.tmp", "live"},     {".zolk-x.tmp", "x"},
                      {"zolk-3-0.tmp", "y"},     {".zolk-4-0.tmp.old", "z"}};
  for (const auto& [name, bytes] : kept) write_file(dir.file(name), bytes);
  for (const char* name : {".zolk-1-0.tmp", ".zolk-5-17.tmp", ".zolk-6-1.tmp"}) write_file(dir.file(name), "");
  const auto held = [&](const char* name) {
    return ::CreateFileA(dir.file(name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE live = held(".zolk-2-0.tmp");
  const HANDLE marked = held(".zolk-6-1.tmp");
  ASSERT_NE(live, INVALID_HANDLE_VALUE);
  ASSERT_NE(marked, INVALID_HANDLE_VALUE);
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  ASSERT_TRUE(::SetFileInformationByHandle(marked, FileDispositionInfo, &disposition, sizeof disposition));
  const RunResult r = run_zolk(dir.path(), {{"/D=" + here}});
  ::CloseHandle(live);
  ::CloseHandle(marked);  // and so the marked one goes by itself
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  Files expected = kept;
  expected["MEBU.OUT"] = reference::pass(text, title, false, false);
  EXPECT_TRUE(same_files(snapshot(dir.path()), expected));
}
#endif

#if !defined(_WIN32)
// zolk with standard output, and standard error too when `both`, on the
// write end of a pipe or a pseudo-terminal: all that came out of the read
// end. The environment holds `environment` alone.
std::string output_through(int read_end, int write_end, const std::filesystem::path& cwd,
                           const std::vector<std::string>& args, std::vector<std::string> environment, bool both,
                           const std::vector<std::string>& launcher = {}, const std::string& program = ZOLK_BINARY) {
  std::vector<std::string> argv_text = launcher;
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = c_strings(argv_text), envp = c_strings(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end, 1);
  if (both) posix_spawn_file_actions_adddup2(&actions, write_end, 2);
  posix_spawn_file_actions_addclose(&actions, read_end);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(write_end);
  // Reading a pseudo-terminal's controller after the other side is closed
  // ends in EIO, once all that was written has been read.
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(read_end);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// A pseudo-terminal in raw mode, which passes the bytes as they come.
void open_raw_terminal(int& controller, int& terminal) {
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  struct termios raw;
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(terminal, TCSANOW, &raw);
}

// In the C locale standard output gets the same bytes on a pipe and on a
// terminal as in a file.
TEST(EndToEnd, StandardOutputIsTheSameOnAPipeAndATerminal) {
  TempDir dir;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_EQ(output_through(pipe_ends[0], pipe_ends[1], dir.path(), {"--help"}, {}, false), usage + usage_more);
  int controller, terminal;
  open_raw_terminal(controller, terminal);
  EXPECT_EQ(output_through(controller, terminal, dir.path(), {"--help"}, {}, false), usage + usage_more);
}

// All that a terminal in `locale` is shown of a run, both streams on it;
// "ZOLKOPT" set to `zolkopt` unless that is empty.
std::string shown_on_terminal(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                              const std::string& locale, const std::vector<std::string>& launcher = {},
                              const std::string& zolkopt = "", const std::string& program = ZOLK_BINARY) {
  int controller = -1, terminal = -1;
  open_raw_terminal(controller, terminal);
  std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LC_ALL=" + locale};
  if (!zolkopt.empty()) environment.push_back("ZOLKOPT=" + zolkopt);
  return output_through(controller, terminal, cwd, args, environment, true, launcher, program);
}

// A UTF-8 text as Shift_JIS bytes, as a terminal in the C locale is shown
// them.
std::string shift_jis(const std::string& utf8) {
  const iconv_t to_cp932 = ::iconv_open("CP932", "UTF-8");
  EXPECT_NE(to_cp932, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8, out(utf8.size() * 2 + 1, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t from_left = in.size(), to_left = out.size();
  EXPECT_NE(::iconv(to_cp932, &from, &from_left, &to, &to_left), static_cast<std::size_t>(-1)) << utf8;
  ::iconv_close(to_cp932);
  out.resize(out.size() - to_left);
  return out;
}

// The texts as a UTF-8 terminal shows them.
namespace utf8 {
const std::string banner =
    "ZOLK MEBUマニュアル^L挿入プログラム  Release 1.0\r\n"
    "Copyright (c) 2026 The ZOLK developers\r\n"
    "Free software under the MIT License\r\n"
    "\r\n";
const std::string usage =
    "     usage ZOLK [/T=n] [/F] [/B] [/D=dir]\r\n"
    "           options: /T=n   対象となるドキュメントを指定します.\r\n"
    "                               0: MEBU    .DOC (ディフォルト)\r\n"
    "                               1: README  .DOC\r\n"
    "                               2: READ1ST .DOC\r\n"
    "                               3: UPDATE  .DOC\r\n"
    "                               4: ZOLK    .DOC\r\n"
    "                    /F     先頭にも^Lを入れる.\r\n"
    "                    /B     末尾にも^Lを入れる.\r\n"
    "                    /D=dir マニュアルのあるディレクトリィ\r\n";
// The document table, after a /T out of range.
const std::string document_rows =
    "/T=n で選べるファイル: /T=0 MEBU.DOC、/T=1 README.DOC、/T=2 READ1ST.DOC、/T=3 UPDATE.DOC、/T=4 ZOLK.DOC。\r\n";
const std::string usage_more = "                    /U     マニュアルを UTF-8 で読む.\r\n"
                               "                    /L     改ページの位置を示す (コピーは作らない).\r\n";
}  // namespace utf8

// How a case prepares its directory before the run.
enum class Prepared { manual, manual_without_headings, manual_unreadable, directory_as_manual, read_only_folder,
                      earlier_output, manual_in_lower_case, manual_in_folder, manual_in_folder_with_blank, no_manual,
                      text_before_headings, blanks_before_headings, manual_in_utf8, utf8_manual_without_headings };

void prepare(const TempDir& dir, Prepared how) {
  switch (how) {
    case Prepared::manual:
      write_file(dir.file("MEBU.DOC"), manual);
      break;
    case Prepared::manual_without_headings:
      write_file(dir.file("MEBU.DOC"), "intro\r\nmebu " + title + " 2\r\nbody\r\n");
      break;
    case Prepared::manual_unreadable:
      write_file(dir.file("MEBU.DOC"), manual);
      ::chmod(dir.file("MEBU.DOC").c_str(), 0);
      break;
    case Prepared::directory_as_manual:
      std::filesystem::create_directory(dir.file("MEBU.DOC"));
      break;
    case Prepared::read_only_folder:
      std::filesystem::create_directory(dir.file("ro"));
      write_file(dir.file("ro/MEBU.DOC"), manual);
      ::chmod(dir.file("ro").c_str(), 0555);
      break;
    case Prepared::earlier_output:
      write_file(dir.file("MEBU.DOC"), manual);
      write_file(dir.file("MEBU.OUT"), "earlier");
      break;
    case Prepared::manual_in_lower_case:
      write_file(dir.file("mebu.doc"), manual);
      break;
    case Prepared::manual_in_folder:
      std::filesystem::create_directory(dir.file("docs"));
      write_file(dir.file("docs/MEBU.DOC"), manual);
      break;
    case Prepared::manual_in_folder_with_blank:
      std::filesystem::create_directory(dir.file("my docs"));
      write_file(dir.file("my docs/MEBU.DOC"), manual);
      break;
    case Prepared::no_manual:
      break;
    case Prepared::text_before_headings:
      write_file(dir.file("MEBU.DOC"), "intro\r\n" + heading + "body\r\n\r\n" + heading + "end\r\n" + heading);
      break;
    case Prepared::blanks_before_headings:
      // A tab, a form feed and the full-width blank are blanks too.
      write_file(dir.file("MEBU.DOC"), "intro\r\n \t\f\x81\x40\r\n" + heading + "body\r\n");
      break;
    case Prepared::manual_in_utf8:
      write_file(dir.file("MEBU.DOC"), "序文\r\n\r\nMEBU 利用者マニュアル 2\r\n本文\r\n");
      break;
    case Prepared::utf8_manual_without_headings:
      write_file(dir.file("MEBU.DOC"), "序文\r\n本文\r\n");
      break;
  }
}

// Runs zolk as another user where a case needs permissions to hold: root may
// read and write whatever it likes.
std::vector<std::string> as_a_user_without_privileges() {
  if (::geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

struct TerminalCase {
  const char* name;
  std::string locale;
  std::vector<std::string> args;
  std::string shown;  // "@" stands for the scratch directory's absolute path, "#" for the program's
  Prepared prepared = Prepared::manual;
  std::string piped_err;  // what standard error gets through a pipe, as it always has
  std::string piped_out = sjis::banner;  // and standard output
  std::string zolkopt;  // "ZOLKOPT", unset when empty
  bool in_shift_jis_too = false;  // also run in the C locale, which is shown the bytes as they stand
  bool through_a_pipe = false;  // also run through pipes, where piped_err may be empty
};

TEST(EndToEnd, TerminalShowsMessagesInItsCharacterSet) {
  const std::string no_entry = std::strerror(ENOENT);
  const std::string denied = std::strerror(EACCES);
  const std::string copied = sjis::finished_run(title, "A:MEBU    .OUT");
  // The no-heading line after the completion message.
  const std::string no_heading =
      "「利用者マニュアル」を含み MEBU か ZOLK で始まる見出し行がなく、改ページなしでコピーしました。もう一度実行する"
      "前に削除してください。/T=n でドキュメント表の別のファイルを選べます: /T=1 README.DOC、/T=2 READ1ST.DOC、"
      "/T=3 UPDATE.DOC、/T=4 ZOLK.DOC。\r\n";
  const TerminalCase cases[] = {
      {"a whole run in UTF-8", "C.UTF-8", {"/D=A:"},
       utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                      "1 行を改ページに置き換えました。\r\n"},
      {.name = "a run that finds no heading, its copy made all the same",
       .locale = "C.UTF-8",
       .args = {"/D=A:"},
       .shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n" + no_heading,
       .prepared = Prepared::manual_without_headings,
       .piped_out = copied,
       .in_shift_jis_too = true,
       .through_a_pipe = true},
      {"a whole run in the C locale, bytes as they stand", "C", {"/D=A:"},
       sjis::finished_run(title, "A:MEBU    .OUT") + "1 \x8Ds\x82\xF0\x89\xFC\x83y\x81[\x83W\x82\xC9\x92u\x82\xAB"
                                                   "\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81" "B\r\n"},
      {.name = "invalid switch, readable, ended and pointing to the usage by the program's name",
       .locale = "C.UTF-8",
       .args = {"/X"},
       .shown = utf8::banner + "オープション /X は不正です.\r\n使い方は # --help で表示できます。\r\n",
       .piped_err = sjis::invalid_switch("/X"),
       .in_shift_jis_too = true},
      {.name = "replaced lines that held text, gone from the copy",
       .locale = "C.UTF-8",
       .args = {"/D=A:"},
       .shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                               "3 行を改ページに置き換えました。うち 2 行は空行でなく、その文字はコピーから消えています。/L でその行を一覧できます。\r\n",
       .prepared = Prepared::text_before_headings,
       .piped_out = copied,
       .in_shift_jis_too = true,
       .through_a_pipe = true},
      {.name = "replaced lines of blanks take nothing away",
       .locale = "C.UTF-8",
       .args = {"/D=A:"},
       .shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                               "1 行を改ページに置き換えました。\r\n",
       .prepared = Prepared::blanks_before_headings,
       .piped_out = copied,
       .through_a_pipe = true},
      {.name = "a UTF-8 manual, to run with /U",
       .locale = "C.UTF-8",
       .args = {"/D=A:"},
       .shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                               "マニュアルは UTF-8 で書かれているようで、見出し行が見つかりませんでした。コピーを削除してから "
                               "/U を付けて実行してください。\r\n",
       .prepared = Prepared::manual_in_utf8,
       .piped_out = copied,
       .in_shift_jis_too = true,
       .through_a_pipe = true},
      {.name = "a UTF-8 manual under /U gets its form feeds",
       .locale = "C.UTF-8",
       .args = {"/D=A:", "/U"},
       .shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                               "1 行を改ページに置き換えました。\r\n",
       .prepared = Prepared::manual_in_utf8,
       .piped_out = copied,
       .through_a_pipe = true},
      {.name = "a Shift_JIS manual under /U, to run without it",
       .locale = "C.UTF-8",
       .args = {"/D=A:", "/U"},
       .shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                               "マニュアルは Shift_JIS で書かれているようで、見出し行が見つかりませんでした。コピーを削除してから "
                               "/U を付けずに実行してください。\r\n",
       .piped_out = copied,
       .in_shift_jis_too = true,
       .through_a_pipe = true},
      {.name = "a UTF-8 manual under /U without headings",
       .locale = "C.UTF-8",
       .args = {"/D=A:", "/U"},
       .shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n" + no_heading,
       .prepared = Prepared::utf8_manual_without_headings,
       .piped_out = copied,
       .through_a_pipe = true},
      {"invalid switch typed in UTF-8", "C.UTF-8", {"/あ"},
       utf8::banner + "オープション /あ は不正です.\r\n使い方は # --help で表示できます。\r\n"},
      {.name = "invalid switch from ZOLKOPT, with how to see and clear it",
       .locale = "C.UTF-8",
       .shown = utf8::banner + "オープション /Q は不正です.\r\nこのスイッチは環境変数 ZOLKOPT の値です（echo \"$ZOLKOPT\" "
                               "で確認、unset ZOLKOPT で消去）。使い方は # --help で表示できます。\r\n",
       .piped_err = sjis::invalid_switch("/Q"),
       .zolkopt = "/D=A: /Q",
       .in_shift_jis_too = true},
      {"no such manual, ended, the table listed", "C.UTF-8", {"/T=7"},
       utf8::banner + "指定のドキュメントはありません.\r\n" + utf8::document_rows, Prepared::manual, sjis::no_such_document,
       sjis::banner, "", true},
      {.name = "words that are no switches, passed over, a table's file with its /T",
       .locale = "C.UTF-8",
       .args = {"README.DOC", "/D=A:", "notes"},
       .shown = utf8::banner + "スイッチでない語を読み飛ばしました: README.DOC（/T=1 で読みます）、notes\r\n"
                               "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                               "1 行を改ページに置き換えました。\r\n",
       .piped_out = copied,
       .in_shift_jis_too = true,
       .through_a_pipe = true},
      {.name = "a table's file named with its folder and in lower case, before a failure",
       .locale = "C.UTF-8",
       .args = {"docs/zolk.doc", "/T=7"},
       .shown = utf8::banner + "スイッチでない語を読み飛ばしました: docs/zolk.doc（/T=4 で読みます）\r\n"
                               "指定のドキュメントはありません.\r\n" + utf8::document_rows,
       .piped_err = sjis::no_such_document,
       .in_shift_jis_too = true},
      {.name = "words after an invalid switch are not looked at",
       .locale = "C.UTF-8",
       .args = {"a", "/X", "b"},
       .shown = utf8::banner + "スイッチでない語を読み飛ばしました: a\r\nオープション /X は不正です.\r\n"
                               "使い方は # --help で表示できます。\r\n",
       .piped_err = sjis::invalid_switch("/X")},
      {.name = "manual not found, with the path tried and the current folder that holds it",
       .locale = "C.UTF-8",
       .shown = utf8::banner + "\\MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: /MEBU.DOC (" + no_entry +
                ")\r\nカレントディレクトリの MEBU.DOC を使うには /D=A: を指定してください。\r\n",
       .piped_err = "\\MEBU    .DOC" + sjis::not_found,
       .in_shift_jis_too = true},
      {.name = "a file name typed as for cp, the manual in the current folder in lower case",
       .locale = "C.UTF-8",
       .args = {"MEBU.DOC"},
       .shown = utf8::banner + "スイッチでない語を読み飛ばしました: MEBU.DOC（/T=0 で読みます）\r\n"
                               "\\MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: /MEBU.DOC (" + no_entry +
                ")\r\nカレントディレクトリの MEBU.DOC を使うには /D=A: を指定してください。\r\n",
       .prepared = Prepared::manual_in_lower_case,
       .piped_err = "\\MEBU    .DOC" + sjis::not_found},
      {.name = "manual not found and not in the current folder either",
       .locale = "C.UTF-8",
       .shown = utf8::banner + "\\MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: /MEBU.DOC (" + no_entry + ")\r\n",
       .prepared = Prepared::directory_as_manual,
       .piped_err = "\\MEBU    .DOC" + sjis::not_found},
      {.name = "a folder without its final separator",
       .locale = "C.UTF-8",
       .args = {"/D=docs"},
       .shown = utf8::banner + "docsMEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/docsMEBU.DOC (" + no_entry +
                ")\r\ndocs はディレクトリです。その中のマニュアルを使うには /D=docs/ と指定してください。\r\n",
       .prepared = Prepared::manual_in_folder,
       .piped_err = "docsMEBU    .DOC" + sjis::not_found,
       .in_shift_jis_too = true},
      {.name = "a folder with a blank without its final separator, quoted",
       .locale = "C.UTF-8",
       .args = {"/D=A:my docs"},
       .shown = utf8::banner + "A:my docsMEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/my docsMEBU.DOC (" +
                no_entry + ")\r\nA:my docs はディレクトリです。その中のマニュアルを使うには \"/D=A:my docs/\" と指定して"
                           "ください。\r\n",
       .prepared = Prepared::manual_in_folder_with_blank,
       .piped_err = "A:my docsMEBU    .DOC" + sjis::not_found},
      {.name = "a folder with a blank cut by the shell gets its quoted form",
       .locale = "C.UTF-8",
       .args = {"/D=A:my", "docs/"},
       .shown = utf8::banner + "スイッチでない語を読み飛ばしました: docs/\r\n"
                               "空白を含むフォルダは \"/D=A:my docs/\" のように引用符で囲んでください。\r\n"
                               "A:myMEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/myMEBU.DOC (" + no_entry + ")\r\n",
       .prepared = Prepared::manual_in_folder_with_blank,
       .piped_err = "A:myMEBU    .DOC" + sjis::not_found,
       .in_shift_jis_too = true},
      {.name = "a folder with a blank in ZOLKOPT must come on the command line",
       .locale = "C.UTF-8",
       .shown = utf8::banner + "環境変数 ZOLKOPT の /D には空白を入れられません。そのフォルダはコマンド行で "
                               "\"/D=A:my docs/\" と指定してください。\r\nA:myMEBU    .DOC が見つかりません.\r\n"
                               "開こうとしたファイル: @/myMEBU.DOC (" + no_entry + ")\r\n",
       .prepared = Prepared::manual_in_folder_with_blank,
       .piped_err = "A:myMEBU    .DOC" + sjis::not_found,
       .zolkopt = "/D=A:my docs/"},
      {.name = "a table's file in a folder that holds it gets the /D and the /T",
       .locale = "C.UTF-8",
       .args = {"docs/mebu.doc", "/T=7"},
       .shown = utf8::banner + "スイッチでない語を読み飛ばしました: docs/mebu.doc（/D=docs/ /T=0 で読みます）\r\n"
                               "指定のドキュメントはありません.\r\n" + utf8::document_rows,
       .prepared = Prepared::manual_in_folder,
       .piped_err = sjis::no_such_document,
       .in_shift_jis_too = true},
      {.name = "a table's file in a folder with a blank, quoted",
       .locale = "C.UTF-8",
       .args = {"my docs/MEBU.DOC", "/T=7"},
       .shown = utf8::banner + "スイッチでない語を読み飛ばしました: my docs/MEBU.DOC（\"/D=my docs/\" /T=0 で読みます）\r\n"
                               "指定のドキュメントはありません.\r\n" + utf8::document_rows,
       .prepared = Prepared::manual_in_folder_with_blank,
       .piped_err = sjis::no_such_document},
      {.name = "a name without its separator that is no folder",
       .locale = "C.UTF-8",
       .args = {"/D=docs"},
       .shown = utf8::banner + "docsMEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/docsMEBU.DOC (" + no_entry +
                ")\r\n",
       .prepared = Prepared::no_manual},
      {.name = "paths tried are tidy", .locale = "C.UTF-8", .args = {"/D=.//nodir/./"},
       .shown = utf8::banner + ".//nodir/./MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/nodir/MEBU.DOC (" +
                no_entry + ")\r\n",
       .piped_err = ".//nodir/./MEBU    .DOC" + sjis::not_found},
      {"directory typed in UTF-8 shows as typed", "C.UTF-8", {"/D=文書/"},
       utf8::banner + "文書/MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/文書/MEBU.DOC (" + no_entry + ")\r\n"},
      {"directory of no character set", "C.UTF-8", {"/D=\xFF\xA0/"},
       utf8::banner + "?" "?/MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/?" "?/MEBU.DOC (" + no_entry + ")\r\n"},
      {"manual that cannot be read", "C.UTF-8", {"/D=A:"},
       utf8::banner + "A:MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/MEBU.DOC (" + denied + ")\r\n",
       Prepared::manual_unreadable, "A:MEBU    .DOC" + sjis::not_found},
      {"directory named like the manual", "C.UTF-8", {"/D=A:"},
       utf8::banner + "A:MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/MEBU.DOC (ディレクトリです)\r\n",
       Prepared::directory_as_manual, "A:MEBU    .DOC" + sjis::not_found},
      {"read-only folder", "C.UTF-8", {"/D=A:ro/"},
       utf8::banner + "A:ro/MEBU    .OUT を書き込む事が出来ません.\r\n書こうとしたファイル: @/ro/MEBU.OUT (" + denied +
           ")\r\n",
       Prepared::read_only_folder, "A:ro/MEBU    .OUT" + sjis::cannot_write},
      {.name = "earlier output, to remove or rename before running again, its path tidy",
       .locale = "C.UTF-8",
       .args = {"/D=./"},
       .shown = utf8::banner + "./MEBU    .OUT が存在します.\r\n@/MEBU.OUT を削除するか名前を変えてから、もう一度実行して"
                               "ください。\r\n",
       .prepared = Prepared::earlier_output,
       .piped_err = "./MEBU    .OUT" + sjis::exists,
       .in_shift_jis_too = true},
      {"--help shows the usage and every switch", "C.UTF-8", {"--help"}, utf8::banner + utf8::usage + utf8::usage_more},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only where permissions must hold: elsewhere the run writes its copy.
    const bool permissions = c.prepared == Prepared::manual_unreadable || c.prepared == Prepared::read_only_folder;
    const std::vector<std::string> launcher = permissions ? as_a_user_without_privileges() : std::vector<std::string>{};
    Files after_a_terminal;
    for (const std::string& locale : {c.locale, std::string(c.in_shift_jis_too ? "C" : "")}) {
      if (locale.empty()) continue;
      SCOPED_TRACE(locale);
      TempDir dir;
      prepare(dir, c.prepared);
      const std::string here_path = std::filesystem::canonical(dir.path()).string();
      std::string expected = c.shown;
      for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, here_path);
      for (std::size_t at; (at = expected.find('#')) != std::string::npos;) expected.replace(at, 1, ZOLK_BINARY);
      if (locale != c.locale) expected = shift_jis(expected);
      EXPECT_EQ(shown_on_terminal(dir.path(), c.args, locale, launcher, c.zolkopt), expected);
      after_a_terminal = snapshot(dir.path());
    }
    if (c.piped_err.empty() && !c.through_a_pipe) continue;
    // Through a pipe the same run gives the bytes it always has, and leaves
    // the same files.
    TempDir dir;
    prepare(dir, c.prepared);
    RunOptions options{c.args};
    options.launcher = launcher;
    if (!c.zolkopt.empty()) options.zolkopt = c.zolkopt;
    const RunResult r = run_zolk(dir.path(), options);
    EXPECT_EQ(r.out, c.piped_out);
    EXPECT_EQ(r.err, c.piped_err);
    EXPECT_TRUE(same_files(snapshot(dir.path()), after_a_terminal));
  }
}

// Names from outside that hold control bytes: the current folder, a /D text,
// the program's name, a word passed over, a switch from the command line or
// from ZOLKOPT. A terminal is shown each control as a visible escape, never
// the byte itself, which would move its cursor, retitle its window or erase
// lines; a backslash stays what it is. Pipes get the bytes as they stand.
TEST(EndToEnd, TerminalShowsControlBytesOfNamesAsEscapes) {
  // ESC [ 2 J erases the screen, BEL rings, DEL rubs out; U+009B is the
  // one-character form of ESC [ in UTF-8.
  const std::string hostile = "\x1B[2J\x07\x7F\xC2\x9B";
  // "%" stands for `hostile` as shown: a UTF-8 terminal escapes all of it; on
  // a C-locale terminal 0xC2 and 0x9B are Shift_JIS bytes and stay.
  const std::map<std::string, std::string> escaped = {{"C.UTF-8", "\\x1B[2J\\x07\\x7F\\x9B"},
                                                      {"C", "\\x1B[2J\\x07\\x7F\xC2\x9B"}};
  const std::string no_entry = std::strerror(ENOENT);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shown;  // after the banner; "@" stands for the folder run in, "#" for the program's path
    std::string piped_err;
    std::string zolkopt;
    std::string folder;   // a folder of this name to run in, else the scratch directory
    std::string program;  // a link of this name to zolk to run it by, else zolk's own path
    std::string piped_out = sjis::banner;
  };
  const Case cases[] = {
      {.name = "the current folder",
       .args = {"/D=docs"},
       .shown = "docsMEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/docsMEBU.DOC (" + no_entry + ")\r\n",
       .piped_err = "docsMEBU    .DOC" + sjis::not_found,
       .folder = "f" + hostile},
      {.name = "a /D text",
       .args = {"/D=" + hostile + "/"},
       .shown = "%/MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: @/%/MEBU.DOC (" + no_entry + ")\r\n",
       .piped_err = hostile + "/MEBU    .DOC" + sjis::not_found},
      {.name = "the program's name",
       .args = {"/X"},
       .shown = "オープション /X は不正です.\r\n使い方は ./zolk% --help で表示できます。\r\n",
       .piped_err = sjis::invalid_switch("/X"),
       .program = "zolk" + hostile},
      {.name = "a word passed over, its backslash kept",
       .args = {"a\\" + hostile, "/T=7"},
       .shown = "スイッチでない語を読み飛ばしました: a\\%\r\n指定のドキュメントはありません.\r\n" + utf8::document_rows,
       .piped_err = sjis::no_such_document},
      {.name = "a switch on the command line",
       .args = {"/X" + hostile},
       .shown = "オープション /X% は不正です.\r\n使い方は # --help で表示できます。\r\n",
       .piped_err = sjis::invalid_switch("/X" + hostile)},
      {.name = "a switch in ZOLKOPT",
       .shown = "オープション /Q% は不正です.\r\nこのスイッチは環境変数 ZOLKOPT の値です（echo \"$ZOLKOPT\" "
                "で確認、unset ZOLKOPT で消去）。使い方は # --help で表示できます。\r\n",
       .piped_err = sjis::invalid_switch("/Q" + hostile),
       .zolkopt = "/D=A: /Q" + hostile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string locale : {"C.UTF-8", "C"}) {
      SCOPED_TRACE(locale);
      TempDir dir;
      std::filesystem::path here = dir.path();
      if (!c.folder.empty()) std::filesystem::create_directory(here /= c.folder);
      const std::string program = c.program.empty() ? std::string(ZOLK_BINARY) : "./" + c.program;
      if (!c.program.empty()) std::filesystem::create_symlink(ZOLK_BINARY, here / c.program);
      std::string expected = utf8::banner + c.shown;
      std::string here_shown = std::filesystem::canonical(dir.path()).string();
      if (!c.folder.empty()) here_shown += "/f%";
      for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, here_shown);
      for (std::size_t at; (at = expected.find('#')) != std::string::npos;) expected.replace(at, 1, ZOLK_BINARY);
      // "%" is no byte of a Shift_JIS character, so it is found again after.
      if (locale == "C") expected = shift_jis(expected);
      for (std::size_t at; (at = expected.find('%')) != std::string::npos;) expected.replace(at, 1, escaped.at(locale));
      EXPECT_EQ(shown_on_terminal(here, c.args, locale, {}, c.zolkopt, program), expected);
      RunOptions options{c.args};
      options.program = program;
      if (!c.zolkopt.empty()) options.zolkopt = c.zolkopt;
      const RunResult r = run_zolk(here, options);
      EXPECT_EQ(r.out, c.piped_out);
      EXPECT_EQ(r.err, c.piped_err);
    }
  }
}

// The same runs through pipes and files keep the bytes the rules give: no
// conversion and no added line end, --help being the usage and every switch
// everywhere.
TEST(EndToEnd, PipesAndFilesKeepTheBytesInAnyLocale) {
  TempDir dir;
  RunResult r = run_zolk(dir.path(), {{"/X"}});
  EXPECT_EQ(r.err, sjis::invalid_switch("/X"));
  r = run_zolk(dir.path(), {{"/D=\xFF\xA0/"}});
  EXPECT_EQ(r.err, "\xFF\xA0/MEBU    .DOC" + sjis::not_found);
  r = run_zolk(dir.path(), {{"--help"}});
  EXPECT_EQ(r.out, usage + usage_more);
  EXPECT_EQ(r.status, 0);
  r = run_zolk(dir.path(), {{"---help"}});
  EXPECT_EQ(r.err, sjis::invalid_switch("---help"));
  EXPECT_EQ(r.status, 10);
}

TEST(EndToEnd, OutputGetsTheModeOfANewFile) {
  TempDir dir;
  write_file(dir.file("MEBU.DOC"), manual);
  const RunResult r = run_zolk(dir.path(), {{"/D=A:"}});
  ASSERT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("MEBU.OUT").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
}

// The lines a terminal is shown of a break listing (/L): each form feed in
// words, the heading cut to the terminal's width, the text a replaced line
// loses shown whole, the closing line saying that no copy was made; and for
// a manual without headings, the likeliest reason. Through a pipe the same
// runs give the form for scripts; no run writes into the folder.
TEST(EndToEnd, TerminalShowsTheBreakListing) {
  const std::string done = "利用者マニュアル を処理しています.\r\n";
  const std::string no_copy = "コピーは作っていません。\r\n";
  const auto closing = [](int form_feeds, int chapters, int lost) {
    return "改ページは " + std::to_string(form_feeds) + " 個、章は " + std::to_string(chapters) +
           " 個、コピーから文字が消える行は " + std::to_string(lost) + " 行です。";
  };
  const std::string heading = "MEBU 利用者マニュアル 2";
  const std::string sjis_heading = "MEBU " + title + " 2";
  struct Case {
    const char* name;
    std::string manual;  // in UTF-8: written in Shift_JIS unless the run has /U or `as_utf8`
    std::vector<std::string> args;
    std::string shown;  // after the banner
    unsigned short columns = 0;
    std::string zolkopt;
    bool in_shift_jis_too = true;
    bool as_utf8 = false;
  };
  const Case cases[] = {
      {"a chapter", "intro\r\n\r\n" + heading + "\r\nbody\r\n", {"/D=A:", "/L"},
       done + "改ページ: 2 行目を置き換え、3 行目から新しいページ: " + heading + "\r\n" + closing(1, 1, 0) + no_copy},
      {"the form feeds of /F and /B, and a line that lost its text", "intro\r\n" + heading + "\r\n",
       {"/D=A:", "/L", "/F", "/B"},
       done + "改ページ: 先頭 (/F)\r\n改ページ: 1 行目を置き換え、2 行目から新しいページ: " + heading +
           "\r\n  1 行目の文字はコピーから消えます: intro\r\n改ページ: 末尾 (/B)\r\n" + closing(3, 1, 1) + no_copy},
      {"a later piece of a long line is named with its number",
       "intro\r\n" + std::string(255, 'y') + heading + "\r\n", {"/D=A:", "/L"},
       done + "改ページ: 2 行目を置き換え、2 行目の 2 番目の部分から新しいページ: " + heading +
           "\r\n  2 行目の文字はコピーから消えます: " + std::string(255, 'y') + "\r\n" + closing(1, 1, 1) + no_copy},
      {"a heading cut to the width, the lost text whole", "intro\r\n" + heading + " の長い見出し\r\n",
       {"/D=A:", "/L"},
       done + "改ページ: 1 行目を置き換え、2 行目から新しいページ: MEBU 利…\r\n"
              "  1 行目の文字はコピーから消えます: intro\r\n" + closing(1, 1, 1) + no_copy,
       60, "", false},
      {"control bytes of the manual as escapes", "intro\r\n" + heading + " \x1B[2J\x07\r\n", {"/D=A:", "/L"},
       done + "改ページ: 1 行目を置き換え、2 行目から新しいページ: " + heading +
           " \\x1B[2J\\x07\r\n  1 行目の文字はコピーから消えます: intro\r\n" + closing(1, 1, 1) + no_copy},
      {"/L from ZOLKOPT", "intro\r\n\r\n" + heading + "\r\n", {"/D=A:"},
       done + "改ページ: 2 行目を置き換え、3 行目から新しいページ: " + heading + "\r\n" + closing(1, 1, 0) +
           "コピーは作っていません（/L は環境変数 ZOLKOPT の値です）。\r\n",
       0, "/L"},
      {"/L in ZOLKOPT and on the command line", "intro\r\n\r\n" + heading + "\r\n", {"/D=A:", "/L"},
       done + "改ページ: 2 行目を置き換え、3 行目から新しいページ: " + heading + "\r\n" + closing(1, 1, 0) + no_copy,
       0, "/L"},
      {"no heading", "intro\r\nbody\r\n", {"/D=A:", "/L"},
       done + closing(0, 0, 0) + no_copy +
           "「利用者マニュアル」を含み MEBU か ZOLK で始まる見出し行がありません。/T=n でドキュメント表の別のファイルを"
           "選べます: /T=1 README.DOC、/T=2 READ1ST.DOC、/T=3 UPDATE.DOC、/T=4 ZOLK.DOC。\r\n"},
      {"a UTF-8 manual without /U", "序文\r\n\r\nMEBU 利用者マニュアル\r\n", {"/D=A:", "/L"},
       done + closing(0, 0, 0) + no_copy +
           "マニュアルは UTF-8 で書かれているようで、見出し行が見つかりませんでした。/U を付けて実行してください。\r\n",
       0, "", false, true},
      {"a UTF-8 manual with /U", "序文\r\n\r\n" + heading + "\r\n", {"/D=A:", "/L", "/U"},
       done + "改ページ: 2 行目を置き換え、3 行目から新しいページ: " + heading + "\r\n" + closing(1, 1, 0) + no_copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool utf8 = std::find(c.args.begin(), c.args.end(), "/U") != c.args.end();
    const std::string manual_bytes = utf8 || c.as_utf8 ? c.manual : shift_jis(c.manual);
    for (const std::string& locale : {std::string("C.UTF-8"), std::string(c.in_shift_jis_too ? "C" : "")}) {
      if (locale.empty()) continue;
      SCOPED_TRACE(locale);
      TempDir dir;
      write_file(dir.file("MEBU.DOC"), manual_bytes);
      const Files before = snapshot(dir.path());
      int controller = -1, terminal = -1;
      open_raw_terminal(controller, terminal);
      if (c.columns > 0) {
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = c.columns;
        ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
      }
      std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LC_ALL=" + locale};
      if (!c.zolkopt.empty()) environment.push_back("ZOLKOPT=" + c.zolkopt);
      const std::string expected = utf8::banner + c.shown;
      EXPECT_EQ(output_through(controller, terminal, dir.path(), c.args, environment, true),
                locale == "C" ? shift_jis(expected) : expected);
      EXPECT_TRUE(same_files(snapshot(dir.path()), before));
    }
  }
}

// An advice line longer than the terminal's width, at 80 columns: the
// no-heading line after a copy breaks after a 、 or 。 or at a blank, whose
// place the break takes, and never inside a switch or a file name. The same
// run through a pipe gives the bytes it always has.
TEST(EndToEnd, TerminalBreaksAnAdviceLineToItsWidth) {
  const std::string shown = utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                            "「利用者マニュアル」を含み MEBU か ZOLK で始まる見出し行がなく、\r\n"
                            "改ページなしでコピーしました。もう一度実行する前に削除してください。/T=n\r\n"
                            "でドキュメント表の別のファイルを選べます: /T=1 README.DOC、/T=2 READ1ST.DOC、\r\n"
                            "/T=3 UPDATE.DOC、/T=4 ZOLK.DOC。\r\n";
  for (const std::string locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    TempDir dir;
    prepare(dir, Prepared::manual_without_headings);
    int controller = -1, terminal = -1;
    open_raw_terminal(controller, terminal);
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(output_through(controller, terminal, dir.path(), {"/D=A:"}, {"PATH=/usr/bin:/bin", "LC_ALL=" + locale},
                             true),
              locale == "C" ? shift_jis(shown) : shown);
  }
  TempDir dir;
  prepare(dir, Prepared::manual_without_headings);
  const RunResult r = run_zolk(dir.path(), {{"/D=A:"}});
  EXPECT_EQ(r.out, sjis::finished_run(title, "A:MEBU    .OUT"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// --help names every switch, on files and pipes too; /? and /H add the two
// lines of /U and /L on a terminal alone.
TEST(EndToEnd, HelpNamesEverySwitch) {
  TempDir dir;
  EXPECT_EQ(run_zolk(dir.path(), {{"--help"}}).out, usage + usage_more);
  EXPECT_EQ(run_zolk(dir.path(), {{"/?"}}).out, usage);
  EXPECT_EQ(run_zolk(dir.path(), {{}, "/H"}).out, usage);
  for (const char* word : {"--help", "/?", "-h"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(shown_on_terminal(dir.path(), {word}, "C.UTF-8"), utf8::banner + utf8::usage + utf8::usage_more);
  }
}

// After a copy without a single heading, a terminal is told the likeliest
// reason: the manual in another Japanese encoding, named with the iconv
// that converts it (judged from the first byte above 0x7F, wherever it
// stands), or headings that hold another row's title, with the /T of every
// row that has it. Through a pipe the same runs give the bytes they always
// have.
TEST(EndToEnd, TerminalNamesWhatTheHeadingsHold) {
  const std::string copied = "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n";
  const std::string no_heading =
      "「利用者マニュアル」を含み MEBU か ZOLK で始まる見出し行がなく、改ページなしでコピーしました。もう一度実行する"
      "前に削除してください。/T=n でドキュメント表の別のファイルを選べます: /T=1 README.DOC、/T=2 READ1ST.DOC、"
      "/T=3 UPDATE.DOC、/T=4 ZOLK.DOC。\r\n";
  const auto encoding_line = [](const std::string& name, const std::string& converter) {
    return "マニュアルは " + name + " で書かれているようで、見出し行が見つかりませんでした。コピーを削除してから、"
           "iconv -f " + converter + " -t CP932 で変換して /U を付けずに実行するか、-t UTF-8 で変換して /U を付けて"
           "実行してください。\r\n";
  };
  const std::string euc_jp = "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF\r\n";  // こんにちは
  const std::string utf16le = std::string("\xFF\xFEM\0E\0B\0U\0\r\0\n\0a\0\r\0\n\0", 20);
  struct Case {
    const char* name;
    std::string manual;  // as stored
    std::vector<std::string> args;
    std::string shown;   // after the banner
  };
  const Case cases[] = {
      {"EUC-JP", "intro\r\n" + euc_jp, {"/D=A:"}, copied + encoding_line("EUC-JP", "EUC-JP")},
      {"EUC-JP under /U", "intro\r\n" + euc_jp, {"/D=A:", "/U"}, copied + encoding_line("EUC-JP", "EUC-JP")},
      {"UTF-16 with its mark", utf16le, {"/D=A:"}, copied + encoding_line("UTF-16", "UTF-16")},
      {"ISO-2022-JP", "intro\r\n\x1B$B$3$s$K$A$O\x1B(B\r\n", {"/D=A:"},
       copied + encoding_line("ISO-2022-JP", "ISO-2022-JP")},
      {"UTF-8 after 64 KiB of ASCII", std::string(70000, 'a') + "\r\n序文\r\n", {"/D=A:"},
       copied + "マニュアルは UTF-8 で書かれているようで、見出し行が見つかりませんでした。コピーを削除してから /U を"
                "付けて実行してください。\r\n"},
      {"headings that hold another row's title", shift_jis("intro\r\nMEBU ＲＥＡＤＭＥ 1\r\nbody\r\n"), {"/D=A:"},
       copied + no_heading +
           "MEBU か ZOLK で始まる行は「ＲＥＡＤＭＥ」を含んでいます。これは /T=1 README.DOC のタイトルで、その /T が"
           "そのファイルを読みます。マニュアルをその名前で保存するか、見出し行に使っているファイルのタイトル"
           "「利用者マニュアル」を入れてください。\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), c.manual);
    EXPECT_EQ(shown_on_terminal(dir.path(), c.args, "C.UTF-8"), utf8::banner + c.shown);
    TempDir piped;
    write_file(piped.file("MEBU.DOC"), c.manual);
    const RunResult r = run_zolk(piped.path(), {c.args});
    EXPECT_EQ(r.out, sjis::finished_run(title, "A:MEBU    .OUT"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // The rows that share a title are both named, for a run of another row.
  TempDir dir;
  write_file(dir.file("README.DOC"), shift_jis("intro\r\nZOLK 利用者マニュアル 1\r\n"));
  const std::string shown = shown_on_terminal(dir.path(), {"/D=A:", "/T=1"}, "C.UTF-8");
  EXPECT_TRUE(shown.ends_with("これは /T=0 MEBU.DOC と /T=4 ZOLK.DOC のタイトルで、その /T がそのファイルを読みます。"
                              "マニュアルをその名前で保存するか、見出し行に使っているファイルのタイトル「ＲＥＡＤＭＥ」を"
                              "入れてください。\r\n"))
      << shown;
}

#endif  // !_WIN32

}  // namespace
