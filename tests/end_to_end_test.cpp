// The built zolk, run in a fresh directory per case: stdout, stderr, exit
// status and every file afterwards, byte for byte.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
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
// and the whole copy standing: either outcome goes with any status.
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
    // Status 0 always with the whole copy; any other with either.
    EXPECT_TRUE(same_files(after, r.status == 0 || after.count("MEBU.OUT") != 0 ? whole : nothing))
        << "status " << r.status;
  }
  EXPECT_GT(killed, 0) << "no run was killed during its copy";
}
#endif

#if !defined(_WIN32)
// zolk with standard output, and standard error too when `both`, on the
// write end of a pipe or a pseudo-terminal: all that came out of the read
// end. The environment holds `environment` alone.
std::string output_through(int read_end, int write_end, const std::filesystem::path& cwd,
                           const std::vector<std::string>& args, std::vector<std::string> environment, bool both,
                           const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> argv_text = launcher;
  argv_text.push_back(ZOLK_BINARY);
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
  EXPECT_EQ(output_through(pipe_ends[0], pipe_ends[1], dir.path(), {"/?"}, {}, false), usage);
  int controller, terminal;
  open_raw_terminal(controller, terminal);
  EXPECT_EQ(output_through(controller, terminal, dir.path(), {"/?"}, {}, false), usage);
}

// All that a terminal in `locale` is shown of a run, both streams on it.
std::string shown_on_terminal(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                              const std::string& locale, const std::vector<std::string>& launcher = {}) {
  int controller = -1, terminal = -1;
  open_raw_terminal(controller, terminal);
  return output_through(controller, terminal, cwd, args, {"PATH=/usr/bin:/bin", "LC_ALL=" + locale}, true, launcher);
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
}  // namespace utf8

// How a case prepares its directory before the run.
enum class Prepared { manual, manual_without_headings, manual_unreadable, directory_as_manual, read_only_folder,
                      earlier_output };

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
  std::string shown;  // "@" stands for the scratch directory's absolute path
  Prepared prepared = Prepared::manual;
  std::string piped_err;  // what standard error gets through a pipe, as it always has
};

TEST(EndToEnd, TerminalShowsMessagesInItsCharacterSet) {
  const std::string no_entry = std::strerror(ENOENT);
  const std::string denied = std::strerror(EACCES);
  const TerminalCase cases[] = {
      {"a whole run in UTF-8", "C.UTF-8", {"/D=A:"},
       utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                      "1 行を改ページに置き換えました。\r\n"},
      {"a run that finds no heading", "C.UTF-8", {"/D=A:"},
       utf8::banner + "利用者マニュアル を処理しています.\r\nA:MEBU    .OUT が出来上がりました.\r\n"
                      "「利用者マニュアル」を含み MEBU か ZOLK で始まる見出し行がなく、改ページは入っていません。"
                      "/T=n で別のマニュアルを選べます。\r\n",
       Prepared::manual_without_headings},
      {"a whole run in the C locale, bytes as they stand", "C", {"/D=A:"},
       sjis::finished_run(title, "A:MEBU    .OUT") + "1 \x8Ds\x82\xF0\x89\xFC\x83y\x81[\x83W\x82\xC9\x92u\x82\xAB"
                                                   "\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81" "B\r\n"},
      {"invalid switch, readable, ended and pointing to the usage", "C.UTF-8", {"/X"},
       utf8::banner + "オープション /X は不正です.\r\n使い方は zolk --help で表示できます。\r\n", Prepared::manual,
       sjis::invalid_switch("/X")},
      {"invalid switch typed in UTF-8", "C.UTF-8", {"/あ"},
       utf8::banner + "オープション /あ は不正です.\r\n使い方は zolk --help で表示できます。\r\n"},
      {"no such manual, ended", "C.UTF-8", {"/T=7"}, utf8::banner + "指定のドキュメントはありません.\r\n"},
      {"invalid switch in the C locale", "C", {"/X"},
       sjis::banner + sjis::invalid_switch("/X") + "\r\n\x8Eg\x82\xA2\x95\xFB\x82\xCD zolk --help \x82\xC5\x95\\\x8E\xA6\x82"
                                                   "\xC5\x82\xAB\x82\xDC\x82\xB7\x81" "B\r\n"},
      {"manual not found, with the path tried", "C.UTF-8", {},
       utf8::banner + "\\MEBU    .DOC が見つかりません.\r\n開こうとしたファイル: /MEBU.DOC (" + no_entry + ")\r\n",
       Prepared::manual, "\\MEBU    .DOC" + sjis::not_found},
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
      {"earlier output", "C.UTF-8", {"/D=A:"},
       utf8::banner + "A:MEBU    .OUT が存在します.\r\n@/MEBU.OUT を削除するか名前を変えるか、/D で別のディレクトリを"
                      "指定してください。\r\n",
       Prepared::earlier_output, "A:MEBU    .OUT" + sjis::exists},
      {"--help shows the usage", "C.UTF-8", {"--help"}, utf8::banner + utf8::usage},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare(dir, c.prepared);
    const std::string here_path = std::filesystem::canonical(dir.path()).string();
    std::string expected = c.shown;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, here_path);
    // Only where permissions must hold: elsewhere the run writes its copy.
    const bool permissions = c.prepared == Prepared::manual_unreadable || c.prepared == Prepared::read_only_folder;
    const std::vector<std::string> launcher = permissions ? as_a_user_without_privileges() : std::vector<std::string>{};
    EXPECT_EQ(shown_on_terminal(dir.path(), c.args, c.locale, launcher), expected);
    if (c.piped_err.empty()) continue;
    // Through a pipe the same run gives the bytes it always has.
    RunOptions options{c.args};
    options.launcher = launcher;
    const RunResult r = run_zolk(dir.path(), options);
    EXPECT_EQ(r.out, sjis::banner);
    EXPECT_EQ(r.err, c.piped_err);
  }
}

// The same runs through pipes and files keep the bytes the rules give: no
// conversion and no added line end, --help being the usage everywhere.
TEST(EndToEnd, PipesAndFilesKeepTheBytesInAnyLocale) {
  TempDir dir;
  RunResult r = run_zolk(dir.path(), {{"/X"}});
  EXPECT_EQ(r.err, sjis::invalid_switch("/X"));
  r = run_zolk(dir.path(), {{"/D=\xFF\xA0/"}});
  EXPECT_EQ(r.err, "\xFF\xA0/MEBU    .DOC" + sjis::not_found);
  r = run_zolk(dir.path(), {{"--help"}});
  EXPECT_EQ(r.out, usage);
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

#endif  // !_WIN32

}  // namespace
