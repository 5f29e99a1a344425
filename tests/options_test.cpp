#include "options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using options::ParseOutcome;

// Every word that a splitter gives, called as often as it has more, with a
// table of `slots` entries each time.
using Splitter = std::size_t (*)(char*&, std::span<char*>);
std::vector<std::string> words_of(Splitter splitter, std::string text, std::size_t slots) {
  std::vector<std::string> words;
  std::vector<char*> table(slots);
  char* cursor = text.data();
  while (std::size_t n = splitter(cursor, table)) {
    for (std::size_t i = 0; i < n; ++i) words.emplace_back(table[i]);
  }
  return words;
}

std::vector<std::string> split(const std::string& text, std::size_t slots = 20) {
  return words_of(options::split_option_string, text, slots);
}

TEST(SplitOptionString, CutsAtBlanksOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"    ", {}},
      {"/T=2 /F", {"/T=2", "/F"}},
      {"  /T=2   /F  ", {"/T=2", "/F"}},
      {"/F\t/B", {"/F\t/B"}},
      {"\x95\x20x", {"\x95", "x"}},  // 0x20 is no trail byte, so it separates
      {"/D=\x95\x5C\\", {"/D=\x95\x5C\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.text), c.words) << c.text;
    EXPECT_EQ(split(c.text, 1), c.words) << c.text << " one slot at a time";
  }
}

TEST(SplitOptionString, CutsInPlaceAndStopsWhenTheTableIsFull) {
  std::string text = "/a  /b /c";
  char* cursor = text.data();
  char* words[2];
  ASSERT_EQ(options::split_option_string(cursor, words), 2u);
  EXPECT_EQ(words[0], text.data());
  EXPECT_EQ(std::string(text.data(), 9), std::string("/a\0 /b\0/c", 9));
  ASSERT_EQ(options::split_option_string(cursor, words), 1u);
  EXPECT_STREQ(words[0], "/c");
  EXPECT_EQ(options::split_option_string(cursor, words), 0u);
}

std::vector<std::string> split_line(const std::string& text, std::size_t slots = 20) {
  return words_of(options::split_command_line, text, slots);
}

TEST(SplitCommandLine, FollowsTheDosAndWindowsRules) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"/T=2 /F", {"/T=2", "/F"}},
      {"a\tb  c", {"a", "b", "c"}},
      {"\"/D=My Docs\\\\\" /F", {"/D=My Docs\\", "/F"}},  // two backslashes, then the closing quote
      {"\"/D=My Docs\\\" /F", {"/D=My Docs\" /F"}},          // three: one, and a quote of the text
      {"/D=\"a b\"c", {"/D=a bc"}},
      {"\"\"", {""}},
      {"a\\\\\"b c\"", {"a\\b c"}},              // 2n backslashes: n, and the quote opens
      {"a\\\\\\\"b", {"a\\\"b"}},               // 2n+1: n and a quote of the text
      {"C:\\dir\\ x", {"C:\\dir\\", "x"}},       // backslashes not before a quote stand
      {"\x95\\\" x\"", {"\x95\\ x"}},            // 表 then a quote: the trail byte is no backslash
      {"\"\x83\" \"", {"\x83\" "}},                // a lead byte takes the quote with it
      {"\"open to the end", {"open to the end"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_line(c.line), c.words) << c.line;
    EXPECT_EQ(split_line(c.line, 1), c.words) << c.line << " one slot at a time";
  }
}

struct Applied {
  ParseOutcome outcome;
  bool long_help = false;
  std::string invalid;
  options::Settings settings;
};

Applied apply(std::vector<std::string> words) {
  std::vector<char*> table;
  for (std::string& w : words) table.push_back(w.data());
  Applied result;
  const options::SwitchReport report = options::parse_switches(table, result.settings);
  result.outcome = report.outcome;
  result.long_help = report.long_help;
  if (report.invalid_word != nullptr) result.invalid = report.invalid_word;
  return result;
}

TEST(ApplySwitches, DocumentNumbers) {
  struct Case {
    const char* word;
    int index;
  };
  const Case cases[] = {
      {"/T", 0},       {"/T=", 0},       {"/T=abc", 0},     {"/T3", 3},       {"/T:3", 3},
      {"/T=3x", 3},    {"/T=+3", 3},     {"/T=-1", -1},     {"/T==3", 0},     {"/T=65539", 3},
      {"/T=65536", 0}, {"/T=32768", -32768}, {"/T=-65535", 1}, {"/T= \t 2", 2}, {"-t=4", 4},
  };
  for (const Case& c : cases) {
    const Applied a = apply({c.word});
    EXPECT_EQ(a.settings.document_index, c.index) << c.word;
    EXPECT_EQ(a.outcome, ParseOutcome::applied) << c.word;
  }
  // Twenty nines, reduced step by step modulo 65536 like the 16-bit field.
  std::uint32_t expected = 0;
  for (int i = 0; i < 20; ++i) expected = (expected * 10 + 9) & 0xFFFF;
  EXPECT_EQ(apply({"/T=99999999999999999999"}).settings.document_index, static_cast<std::int16_t>(expected));
}

TEST(ApplySwitches, FormFeedFlagsAndDirectories) {
  struct Case {
    std::vector<std::string> words;
    int first, last;
    std::string directory;
  };
  const Case cases[] = {
      {{"/f"}, 1, 0, "\\"},
      {{"-F+x"}, 1, 0, "\\"},
      {{"/F", "/F-"}, 0, 0, "\\"},
      {{"/F", "/F-x"}, 0, 0, "\\"},
      {{"/b", "-B+"}, 0, 1, "\\"},
      {{"/D"}, 0, 0, "\\"},
      {{"/D="}, 0, 0, "\\"},
      {{"/D:"}, 0, 0, "\\"},
      {{"/Dfoo"}, 0, 0, "foo"},
      {{"/D==x"}, 0, 0, "=x"},
      {{"/D:D:\\MANUAL\\"}, 0, 0, "D:\\MANUAL\\"},
      {{"/d=e:\\Man"}, 0, 0, "e:\\Man"},
      {{"/D=a", "/D=b"}, 0, 0, "b"},
      {{"/D=" + std::string(255, 'd')}, 0, 0, std::string(255, 'd')},
  };
  for (const Case& c : cases) {
    const Applied a = apply(c.words);
    EXPECT_EQ(a.invalid, "") << c.words[0];
    EXPECT_EQ(a.settings.form_feed_first, c.first) << c.words[0];
    EXPECT_EQ(a.settings.form_feed_last, c.last) << c.words[0];
    EXPECT_EQ(a.settings.manual_directory.data(), c.directory) << c.words[0];
    EXPECT_EQ(a.settings.utf8_manual, 0) << c.words[0];
    EXPECT_EQ(a.settings.list_breaks, 0) << c.words[0];
  }
}

// /U and /L take the suffixes of /F, and each touches no other field.
TEST(ApplySwitches, Utf8ManualAndListBreaks) {
  struct Case {
    std::vector<std::string> words;
    int utf8, list;
  };
  const Case cases[] = {
      {{"/U"}, 1, 0},          {{"/u"}, 1, 0},            {{"-U"}, 1, 0},           {{"-u+"}, 1, 0},
      {{"/U+x"}, 1, 0},        {{"/U", "/U-"}, 0, 0},     {{"/U", "-u-x"}, 0, 0},   {{"/U-", "/U"}, 1, 0},
      {{"/F", "/B"}, 0, 0},    {{"/U", "/F-"}, 1, 0},
      {{"/L"}, 0, 1},          {{"/l"}, 0, 1},            {{"-L"}, 0, 1},           {{"-l+"}, 0, 1},
      {{"/L+x"}, 0, 1},        {{"/L", "/L-"}, 0, 0},     {{"/L", "-l-x"}, 0, 0},   {{"/L-", "/L"}, 0, 1},
      {{"/L", "/U"}, 1, 1},    {{"/U", "/L", "/U-"}, 0, 1},
  };
  for (const Case& c : cases) {
    const Applied a = apply(c.words);
    EXPECT_EQ(a.invalid, "") << c.words[0];
    EXPECT_EQ(a.outcome, ParseOutcome::applied) << c.words[0];
    EXPECT_EQ(a.settings.utf8_manual, c.utf8) << c.words[0];
    EXPECT_EQ(a.settings.list_breaks, c.list) << c.words[0];
  }
  for (const char* word : {"/U", "/L"}) {
    const Applied a = apply({word});
    EXPECT_EQ(a.settings.form_feed_first, 0) << word;
    EXPECT_EQ(a.settings.form_feed_last, 0) << word;
    EXPECT_EQ(a.settings.document_index, 0) << word;
    EXPECT_EQ(a.settings.manual_directory.data(), std::string("\\")) << word;
  }
}

TEST(ApplySwitches, OutcomeIsThatOfTheLastSwitchWord) {
  struct Case {
    std::vector<std::string> words;
    ParseOutcome outcome;
  };
  const Case cases[] = {
      {{}, ParseOutcome::none},
      {{"2", "word"}, ParseOutcome::none},
      {{"/?"}, ParseOutcome::help},
      {{"/h"}, ParseOutcome::help},
      {{"/H"}, ParseOutcome::help},
      {{"/help"}, ParseOutcome::help},
      {{"/?x"}, ParseOutcome::help},
      {{"/?", "/T=1"}, ParseOutcome::applied},
      {{"/T=1", "/?"}, ParseOutcome::help},
      {{"/?", "notaswitch"}, ParseOutcome::help},
      {{"/T", "2"}, ParseOutcome::applied},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(c.words).outcome, c.outcome);
  // --help, ZOLK's own word, is told from the DOS switches, by the last word.
  EXPECT_TRUE(apply({"/?", "--help"}).long_help);
  EXPECT_FALSE(apply({"--help", "/?"}).long_help);
  EXPECT_FALSE(apply({"--help", "/F"}).long_help);
  EXPECT_FALSE(apply({"/h"}).long_help);
  // Settings made before a help request stay made.
  EXPECT_EQ(apply({"/T=3", "/?"}).settings.document_index, 3);
  EXPECT_EQ(apply({"/T", "2"}).settings.document_index, 0);
}

TEST(ApplySwitches, InvalidSwitchesStopTheList) {
  struct Case {
    std::vector<std::string> words;
    std::string invalid;
  };
  const Case cases[] = {
      {{"/F=1"}, "/F=1"},
      {{"/FF"}, "/FF"},
      {{"/B0"}, "/B0"},
      {{"/U=x"}, "/U=x"},
      {{"/U=1"}, "/U=1"},
      {{"/UU"}, "/UU"},
      {{"-u0"}, "-u0"},
      {{"/L=1"}, "/L=1"},
      {{"/L=x"}, "/L=x"},
      {{"/LL"}, "/LL"},
      {{"-l0"}, "-l0"},
      {{"/L:"}, "/L:"},
      {{"/"}, "/"},
      {{"-"}, "-"},
      {{"/X"}, "/X"},
      {{"/1"}, "/1"},
      {{"-1"}, "-1"},
      {{"/\x83\x41"}, "/\x83\x41"},
      {{"/F\t/B"}, "/F\t/B"},
      {{"/D=" + std::string(256, 'd')}, "/D=" + std::string(256, 'd')},
      {{"/T=2", "/Q", "/T=3"}, "/Q"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(c.words).invalid, c.invalid);
  const Applied a = apply({"/T=2", "/Q", "/T=3", "/F"});
  EXPECT_EQ(a.settings.document_index, 2) << "words after an invalid one are not looked at";
  EXPECT_EQ(a.settings.form_feed_first, 0);
  EXPECT_EQ(apply({"/D=" + std::string(256, 'd')}).settings.manual_directory.data(), std::string("\\"))
      << "a directory that does not fit is never cut";
}

// The first entry whose name is the one asked for, byte for byte, or with
// ASCII letters folded as Windows compares names.
TEST(FindEnvironmentValue, FirstEntryOfTheName) {
  struct Case {
    std::vector<std::string> entries;
    bool ignore_case;
    const char* value;  // nullptr: not found
  };
  const Case cases[] = {
      {{"zolkopt=lower", "ZOLKOPTX=longer", "ZOLKOPT=/T=2", "ZOLKOPT=second"}, false, "/T=2"},
      {{"zolkopt=lower", "ZOLKOP=short"}, false, nullptr},
      {{"ZOLKOPT"}, false, nullptr},  // no "=": no value
      {{"ZOLKOPT="}, false, ""},
      {{"ZOLKOPTX=longer", "zolkOpt=mixed", "ZOLKOPT=exact", "ZOLKOP=short"}, true, "mixed"},
      {{"ZOLKOPTX=longer", "ZOLKOP=short"}, true, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = c.entries;
    std::vector<char*> environment;
    for (std::string& t : texts) environment.push_back(t.data());
    environment.push_back(nullptr);
    const char* found = options::find_environment_value(environment.data(), "ZOLKOPT", c.ignore_case);
    SCOPED_TRACE(c.entries[0]);
    if (c.value == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_STREQ(found, c.value);
    }
  }
}

}  // namespace
