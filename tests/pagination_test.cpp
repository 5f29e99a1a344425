#include "pagination/pagination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "faulty_host.h"
#include "manual_generator.h"
#include "reference_model.h"
#include "textio/testing.h"
#include "test_support.h"

namespace {

using pagination::compare_characters;
using pagination::count_characters;
using pagination::find_text_position;
using pagination::prepare_pattern;
using test_support::TempDir;

// Titles of the document table, as Shift_JIS bytes.
const std::string user_manual = "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";  // 利用者マニュアル
const std::string readme_title = "\x82q\x82" "d\x82`\x82" "c\x82l\x82" "d";                // ＲＥＡＤＭＥ
// The same titles in UTF-8.
const std::string utf8_manual =
    "\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB";
const std::string utf8_readme = "\xEF\xBC\xB2\xEF\xBC\xA5\xEF\xBC\xA1\xEF\xBC\xA4\xEF\xBC\xAD\xEF\xBC\xA5";
const std::string utf8_beginners =
    "\xE5\x88\x9D\xE5\xBF\x83\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB";
const std::string utf8_update =
    "\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x87\xE3\x83\xBC\xE3\x83\x88\xE3\x83\x9E\xE3\x83\x8B"
    "\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB";

struct CountCase {
  std::string text;
  int count;
};

TEST(CountCharacters, CountsDoubleByteCharactersOnce) {
  const CountCase cases[] = {
      {"", 0},         {"abc", 3},     {"\x83\x41\x83\x42", 2}, {"\x83", 0},
      {"a\x83", 1},    {"\x83\n", 1},  {"\xA0\xDF\xFD", 3},     {"\x83\x41z\x95", 2},
      // The edges of the two lead-byte ranges, each before a second byte.
      {"\x80\x40\xA0\x40\xDF\x40\xFD\x40", 8}, {"\x81\x40\x9F\x40\xE0\x40\xFC\x40", 4},
  };
  for (const CountCase& c : cases) EXPECT_EQ(count_characters(c.text.c_str()), c.count) << c.text;
}

struct CompareCase {
  std::string a, b;
  int n, result;
};

TEST(CompareCharacters, OrdersByUnsignedCharacterCodes) {
  const CompareCase cases[] = {
      {"AB", "AC", 0, 0},
      {"AB", "AC", 1, 0},
      {"AB", "AC", 2, -1},
      {"AC", "AB", 2, 1},
      {"\x83\x41", "A", 1, 1},
      {"A\x83", "A", 2, 0},
      {"abc", "abc", 10, 0},
      {"ab", "abc", 3, -1},
      {"\xFF", "\x41", 1, 1},
      {"\x83\x41", "\xFF", 1, 1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(compare_characters(c.a.c_str(), c.b.c_str(), c.n), c.result)
        << c.a << " vs " << c.b << " over " << c.n;
  }
}

struct FindCase {
  const char* name;
  std::string text, pattern;
  int position;
};

TEST(FindTextPosition, CountsCharactersAndMatchesOnlyAtBoundaries) {
  const FindCase cases[] = {
      {"position in characters", "\x83\x41\x83\x42\x83\x43MEBU", "MEBU", 4},
      {"no match at a trail byte", "\x83\x8B\x83\x41", "\x8B\x83", 0},
      {"ascii trail byte is no letter", "\x83\x41", "A", 0},
      {"first occurrence", "xMEBUMEBU", "MEBU", 2},
      {"pattern longer than text", "MEB", "MEBU", 0},
      {"empty text", "", "M", 0},
      {"same length tried once", "MEB\n", "MEBU", 0},
      {"empty pattern", "abc", "", 1},
      {"empty pattern, empty text", "", "", 1},
      {"title after a heading prefix", "MEBU " + user_manual + "\n", user_manual, 6},
      {"truncated lead byte at the end", "ab\x83", "b", 2},
      {"0x5C trail byte", "\x95\x5C\\", "\\", 2},
      {"a find in a trail byte, then one at a boundary", "\x83\x41" "A", "A", 2},
      {"a pattern's lead byte before its end counts for none", "xab", "ab\x83", 2},
      {"and is no byte to find", "xab\x83\x41", "ab\x83", 2},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(find_text_position(c.text.c_str(), c.pattern.c_str()), c.position) << c.name;
    // Made once for many texts, the pattern is found at the same places.
    EXPECT_EQ(find_text_position(c.text.c_str(), prepare_pattern(c.pattern.c_str())), c.position) << c.name;
  }
}

// Under /U a character is a lead byte with all the continuation bytes it
// announces; a lead byte with fewer, and any other byte, is one of its own.
TEST(FindTextPosition, StepsOverUtf8Characters) {
  using pagination::Encoding;
  const FindCase cases[] = {
      {"position in characters", "\xE3\x81\x82\xF0\x9F\x98\x80MEBU", "MEBU", 3},
      {"no match at a continuation byte", "\xE3\x81\x82", "\x81\x82", 0},
      {"a cut character is bytes of their own", "\xE3\x81" "A", "A", 3},
      {"a lead byte before the end stands alone", "ab\xE3", "\xE3", 3},
      {"too many continuation bytes", "\xC3\xA9\xA9", "\xA9", 2},
      {"the title after a heading prefix", "MEBU " + utf8_manual + "\n", utf8_manual, 6},
      {"the Shift_JIS title is not there", "MEBU " + utf8_manual + "\n", user_manual, 0},
      {"a pattern's cut character is bytes of their own", "\xE3\x81\x82", "\xE3\x81", 0},
      {"and matches those bytes in a text", "\xE3\x81" "a", "\xE3\x81", 1},
      {"a find in a character, then one at a boundary", "\xE3\x81\x82\x81\x82", "\x81\x82", 2},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(find_text_position(c.text.c_str(), c.pattern.c_str(), Encoding::utf8), c.position) << c.name;
    EXPECT_EQ(find_text_position(c.text.c_str(), prepare_pattern(c.pattern.c_str(), Encoding::utf8), Encoding::utf8),
              c.position)
        << c.name;
  }
  EXPECT_EQ(count_characters("\xE3\x81\x82\xE3", Encoding::utf8), 2);
  EXPECT_EQ(count_characters(utf8_update.c_str(), Encoding::utf8), 11);
  EXPECT_EQ(compare_characters("\xE3\x81\x82", "\xE3", 1, Encoding::utf8), 1);
  EXPECT_EQ(compare_characters("\xE3\x81\x82", "\xE3\x81\x83", 1, Encoding::utf8), -1);
}

// The pass, through real files at several block sizes. Inputs and outputs are
// file bytes: CR LF in both, FF CR LF for each replaced line.
struct PassCase {
  const char* name;
  std::string input;
  std::string output;
  bool form_feed_first = false;
  bool form_feed_last = false;
  std::string title = user_manual;
  bool utf8 = false;
};

const std::string heading = "MEBU " + user_manual + " 1\r\n";
const std::string utf8_heading = "MEBU " + utf8_manual + " 1\r\n";
const std::string heading2 = "ZOLK " + user_manual + " 2\r\n";
const std::string line254(254, 'x');
const std::string line255(255, 'x');

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}
// あ, and ぁ, whose second byte 0x9F lies in the lead-byte range.
const std::string kana_a = "\x82\xA0";
const std::string kana_small_a = "\x82\x9F";
// 150 kanji: the piece rule cuts the 128th after its first byte.
const std::string kanji_line = repeated(kana_a, 150);

const PassCase pass_cases[] = {
    {"empty", "", ""},
    {"empty, first", "", "\f", true},
    {"empty, last", "", "\f", false, true},
    {"empty, both", "", "\f\f", true, true},
    {"mark first", "\x1A" "abc\r\n", "\f\f", true, true},
    {"one piece, heading", heading, heading},
    {"one piece, both", "a\r\n", "\fa\r\n\f", true, true},
    {"heading first line", heading + "b\r\n", heading + "b\r\n"},
    {"heading first line, first ff", heading + "b\r\n", "\f" + heading + "b\r\n", true},
    {"heading second line", "a\r\n" + heading, "\f\r\n" + heading},
    {"heading second line, first ff", "a\r\n" + heading, "\f\f\r\n" + heading, true},
    {"two headings in a row", "x\r\n" + heading + heading2, "\f\r\n\f\r\n" + heading2},
    {"heading last, last ff", "a\r\nb\r\n" + heading, "a\r\n\f\r\n" + heading + "\f", false, true},
    {"chapters", "t\r\n\r\n" + heading + "p\r\n\r\n" + heading2 + "q\r\n",
     "t\r\n\f\r\n" + heading + "p\r\n\f\r\n" + heading2 + "q\r\n"},
    {"prefix without title", "a\r\nMEBU other\r\n", "a\r\nMEBU other\r\n"},
    {"title after a blank", "a\r\n MEBU" + user_manual + "\r\n", "a\r\n MEBU" + user_manual + "\r\n"},
    {"title first", "a\r\n" + user_manual + "MEBU\r\n", "a\r\n" + user_manual + "MEBU\r\n"},
    {"lower-case prefix", "a\r\nmebu " + user_manual + "\r\n", "a\r\nmebu " + user_manual + "\r\n"},
    {"full-width prefix", "a\r\n\x82l\x82" "d\x82" "a\x82t" + user_manual + "\r\n",
     "a\r\n\x82l\x82" "d\x82" "a\x82t" + user_manual + "\r\n"},
    {"another document's title", "a\r\nMEBU " + readme_title + "\r\n", "a\r\nMEBU " + readme_title + "\r\n"},
    {"readme title chosen", "a\r\nMEBU " + readme_title + "\r\n", "\f\r\nMEBU " + readme_title + "\r\n",
     false, false, readme_title},
    {"last line without lf", "a\r\nb", "a\r\nb\f", false, true},
    {"254-byte line replaced whole", line254 + "\r\n" + heading, "\f\r\n" + heading},
    {"255-byte line keeps its bytes", line255 + "\r\n" + heading, line255 + "\f\r\n" + heading},
    // A later piece of a long line that looks like a heading replaces the
    // 255 bytes before it.
    {"heading inside a long line", line255 + "MEBU " + user_manual + "\r\n",
     "\f\r\nMEBU " + user_manual + "\r\n"},
    {"title across two pieces", std::string(248, 'y') + "\r\nMEBU" + std::string(249, 'z') +
                                    user_manual + "\r\n",
     std::string(248, 'y') + "\r\nMEBU" + std::string(249, 'z') + user_manual + "\r\n"},
    // A lead byte ends the first piece; the next piece starts with its trail
    // byte 'M', so "MEBU" does begin that piece.
    {"lead byte at a piece boundary", std::string(254, 'w') + "\x83MEBU" + user_manual + "\r\n",
     "\f\r\nMEBU" + user_manual + "\r\n"},
    // A character cut by the piece rule loses its first byte when the piece
    // holding its second byte becomes the form-feed line; nothing else does.
    {"cut character before a heading loses its first byte", kanji_line + "\r\n" + heading,
     repeated(kana_a, 127) + "\f\r\n" + heading},
    {"cut character without a heading is kept", kanji_line + "\r\nbody\r\n", kanji_line + "\r\nbody\r\n"},
    {"character whole at byte 255 is kept", "a" + repeated(kana_a, 149) + "\r\n" + heading,
     "a" + repeated(kana_a, 127) + "\f\r\n" + heading},
    {"second byte in the lead range is no first byte", "a" + repeated(kana_small_a, 149) + "\r\n" + heading,
     "a" + repeated(kana_small_a, 127) + "\f\r\n" + heading},
    {"lead byte before the line end of a 255-byte line", std::string(254, 'w') + "\x83\r\n" + heading,
     std::string(254, 'w') + "\f\r\n" + heading},
    {"cut in a continuation piece", "a" + repeated(kana_a, 300) + "\r\n" + heading,
     "a" + repeated(kana_a, 254) + "\f\r\n" + heading},
    {"two replaced pieces after a cut character", kanji_line + "\r\n" + heading + heading2,
     repeated(kana_a, 127) + "\f\r\n\f\r\n" + heading2},
    // A cut character's first byte waits while the piece after it, which
    // goes on with the line, is settled, and the read after that one turns
    // small buffers: the byte must be the one that stood there.
    {"cut character, then a piece that goes on", repeated(kana_a, 383) + "\r\n", repeated(kana_a, 383) + "\r\n"},
    {"cut character, a piece that goes on, a heading", repeated(kana_a, 383) + "\r\n" + heading,
     repeated(kana_a, 382) + "\f\r\n" + heading},
    {"cut characters all along a long line, a heading", repeated(kana_a, 700) + "\r\n" + heading,
     repeated(kana_a, 637) + "\f\r\n" + heading},
    {"nul in a held piece is written", std::string("a\0b\r\n", 5) + "c\r\n", std::string("a\0b\r\n", 5) + "c\r\n"},
    {"nul in a replaced piece goes with it", std::string("a\0b\r\n", 5) + heading, "\f\r\n" + heading},
    {"nul before the title hides it", "a\r\n" + std::string("MEBU\0", 5) + user_manual + "\r\n",
     "a\r\n" + std::string("MEBU\0", 5) + user_manual + "\r\n"},
    {"nul after the title", "a\r\n" + std::string("MEBU ") + user_manual + std::string("\0z\r\n", 4),
     "\f\r\nMEBU " + user_manual + std::string("\0z\r\n", 4)},
    // Under /U: the titles in UTF-8, the step over UTF-8 characters, the
    // cut-character rule holding back up to three bytes, the byte-order mark.
    {"utf8: user manual", "a\r\n" + utf8_heading, "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: readme", "a\r\nZOLK " + utf8_readme + "\r\n", "\f\r\nZOLK " + utf8_readme + "\r\n", false, false,
     utf8_readme, true},
    {"utf8: beginners", "a\r\nMEBU " + utf8_beginners + "\r\n", "\f\r\nMEBU " + utf8_beginners + "\r\n", false,
     false, utf8_beginners, true},
    {"utf8: update", "a\r\nMEBU " + utf8_update + "\r\n", "\f\r\nMEBU " + utf8_update + "\r\n", false, false,
     utf8_update, true},
    {"utf8: a Shift_JIS title is not looked for", "a\r\n" + heading, "a\r\n" + heading, false, false, utf8_manual,
     true},
    {"utf8 title in a Shift_JIS run", "a\r\n" + utf8_heading, "a\r\n" + utf8_heading},
    {"utf8: invalid bytes are characters of their own", "a\r\nMEBU \xFF\x80\xE3" + utf8_manual + "\r\n",
     "\f\r\nMEBU \xFF\x80\xE3" + utf8_manual + "\r\n", false, false, utf8_manual, true},
    {"utf8: two-byte character cut", std::string(254, 'x') + "\xC3\xA9\r\n" + utf8_heading,
     std::string(254, 'x') + "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: three-byte character cut after one", std::string(254, 'x') + "\xE3\x81\x82\r\n" + utf8_heading,
     std::string(254, 'x') + "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: three-byte character cut after two", std::string(253, 'x') + "\xE3\x81\x82\r\n" + utf8_heading,
     std::string(253, 'x') + "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: four-byte character cut after one", std::string(254, 'x') + "\xF0\x9F\x98\x80\r\n" + utf8_heading,
     std::string(254, 'x') + "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: four-byte character cut after two", std::string(253, 'x') + "\xF0\x9F\x98\x80\r\n" + utf8_heading,
     std::string(253, 'x') + "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: four-byte character cut after three", std::string(252, 'x') + "\xF0\x9F\x98\x80\r\n" + utf8_heading,
     std::string(252, 'x') + "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: cut character without a heading is kept", std::string(252, 'x') + "\xF0\x9F\x98\x80\r\nbody\r\n",
     std::string(252, 'x') + "\xF0\x9F\x98\x80\r\nbody\r\n", false, false, utf8_manual, true},
    {"utf8: cut characters along a long line", repeated("\xE3\x81\x82", 300) + "\r\n" + utf8_heading,
     repeated("\xE3\x81\x82", 255) + "\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: a lead byte before the line end stands alone", std::string(254, 'x') + "\xE3\r\n" + utf8_heading,
     std::string(254, 'x') + "\xE3\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: a truncated character stands alone", std::string(253, 'x') + "\xE3\x81\r\n" + utf8_heading,
     std::string(253, 'x') + "\xE3\x81\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: too many continuation bytes", std::string(253, 'x') + "\xC3\xA9\x80\r\n" + utf8_heading,
     std::string(253, 'x') + "\xC3\xA9\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: byte-order mark", "\xEF\xBB\xBF" "a\r\n", "\xEF\xBB\xBF" "a\r\n", false, false, utf8_manual, true},
    {"utf8: byte-order mark, first ff", "\xEF\xBB\xBF" "a\r\n", "\xEF\xBB\xBF\fa\r\n", true, false, utf8_manual,
     true},
    {"utf8: byte-order mark before a replaced first line", "\xEF\xBB\xBF" "a\r\n" + utf8_heading,
     "\xEF\xBB\xBF\f\r\n" + utf8_heading, false, false, utf8_manual, true},
    {"utf8: byte-order mark, replaced first line, first ff", "\xEF\xBB\xBF" "a\r\n" + utf8_heading,
     "\xEF\xBB\xBF\f\f\r\n" + utf8_heading + "\f", true, true, utf8_manual, true},
    {"utf8: byte-order mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF\f\f", true, true, utf8_manual, true},
    {"utf8: byte-order mark on a long first line", "\xEF\xBB\xBF" + std::string(300, 'y') + "\r\n",
     "\xEF\xBB\xBF\f" + std::string(300, 'y') + "\r\n", true, false, utf8_manual, true},
    {"utf8: byte-order mark later is text", "a\r\n\xEF\xBB\xBF\r\n", "\fa\r\n\xEF\xBB\xBF\r\n", true, false,
     utf8_manual, true},
    {"byte-order mark in a Shift_JIS run", "\xEF\xBB\xBF" "a\r\n", "\f\xEF\xBB\xBF" "a\r\n", true},
};

// How a test runs the pass over dir/in into dir/out: the read and write
// sizes, the input's buffer half, whether the wide line search may be used,
// and the two form-feed switches.
struct PassRun {
  std::size_t chunk = textio::block_size;
  std::size_t half = textio::block_size;
  std::size_t out_chunk = textio::block_size;
  bool wide = true;
  bool scan = true;  // the wide stream's scan of its reads (see `textio::Tuning`)
  bool first = false;
  bool last = false;
  bool utf8 = false;
  std::vector<std::string> others = {};  // the other rows' titles
};

// The other titles as the pass takes them, valid while `run` is.
std::vector<const char*> titles_of(const PassRun& run) {
  std::vector<const char*> titles;
  for (const std::string& t : run.others) titles.push_back(t.c_str());
  return titles;
}

// The copy, and whether both streams closed without a failure.
struct PassCopy {
  std::string bytes;
  bool closed = false;
  pagination::PassResult result;
};

options::Settings settings_of(const PassRun& run) {
  options::Settings settings;
  settings.form_feed_first = run.first;
  settings.form_feed_last = run.last;
  settings.utf8_manual = run.utf8;
  return settings;
}

// The pass over dir/in into dir/out, as `run` asks, and nothing checked.
PassCopy pass_once(const TempDir& dir, const std::string& title, const PassRun& run) {
  textio::TextStream* in = textio::open_for_reading(dir.file("in").c_str());
  textio::TextStream* out = textio::create_for_writing(dir.file("out").c_str());
  if (in == nullptr || out == nullptr) {
    ADD_FAILURE() << "cannot open the streams";
    return {};
  }
  textio::tune(*in, {.chunk = run.chunk, .half_size = run.half, .wide_search = run.wide, .scan_reads = run.scan});
  textio::tune(*out, {.chunk = run.out_chunk});
  PassCopy copy;
  const std::vector<const char*> others = titles_of(run);
  copy.result = pagination::run_form_feed_pass(*in, *out, title.c_str(), settings_of(run), others);
  const bool in_closed = textio::close_stream(*in);
  const bool out_closed = textio::close_stream(*out);
  copy.closed = in_closed && out_closed;
  copy.bytes = test_support::read_file(dir.file("out"));
  return copy;
}

// The pass as `pass_once` runs it, its result checked against the model's.
PassCopy run_pass(const TempDir& dir, const std::string& title, const PassRun& run) {
  const PassCopy copy = pass_once(dir, title, run);
  const pagination::PassResult& result = copy.result;
  // The same file is passed at many read sizes: its result is worked out once.
  static std::string counted_file, counted_title;
  static bool counted_utf8 = false;
  static std::vector<std::string> counted_others;
  static reference::Result expected;
  const std::string file = test_support::read_file(dir.file("in"));
  if (file != counted_file || title != counted_title || run.utf8 != counted_utf8 || run.others != counted_others) {
    counted_file = file;
    counted_title = title;
    counted_utf8 = run.utf8;
    counted_others = run.others;
    expected = reference::result(file, title, run.utf8, run.others);
  }
  EXPECT_EQ(result.replaced, expected.replaced) << "pieces replaced";
  EXPECT_EQ(result.replaced_with_text, expected.replaced_with_text) << "replaced pieces that held text";
  EXPECT_EQ(result.looks_utf8, expected.looks_utf8) << "looks like UTF-8";
  EXPECT_EQ(result.looks_not_utf8, expected.looks_not_utf8) << "looks like no UTF-8";
  EXPECT_EQ(static_cast<int>(result.verdict), static_cast<int>(expected.verdict)) << "the encoding's verdict";
  EXPECT_EQ(result.other_title, expected.other_title) << "the other title a heading holds";
  return copy;
}

TEST(FormFeedPass, WritesTheCopyThePassPromises) {
  TempDir dir;
  for (const PassCase& c : pass_cases) {
    test_support::write_file(dir.file("in"), c.input);
    EXPECT_EQ(reference::pass(c.input, c.title, c.form_feed_first, c.form_feed_last, c.utf8), c.output) << c.name;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{256}, textio::block_size}) {
      for (std::size_t half : {textio::min_half_size, textio::min_half_size + 1, std::size_t{300}, textio::block_size}) {
        SCOPED_TRACE(testing::Message() << c.name << " chunk=" << chunk << " half=" << half);
        const PassCopy copy = run_pass(dir, c.title,
                                       {.chunk = chunk,
                                        .half = half,
                                        .out_chunk = chunk,
                                        .wide = chunk != 3,  // the narrow search too
                                        .first = c.form_feed_first,
                                        .last = c.form_feed_last,
                                        .utf8 = c.utf8});
        EXPECT_TRUE(copy.closed);
        EXPECT_EQ(copy.bytes, c.output);
      }
    }
  }
}

// Random UTF-8 text for the mark's property: characters of one to four
// bytes, blanks among them, so that pieces end inside characters.
std::string random_utf8_text(std::mt19937& random, std::size_t bytes) {
  static const char* const units[] = {"a", "b", " ", "M", "\xC3\xA9", "\xE3\x81\x82", "\xE3\x80\x80",
                                      "\xF0\x9F\x98\x80"};
  std::string text;
  while (text.size() < bytes) text += units[random() % std::size(units)];
  return text;
}

// A first line longer than a piece, now and then with a heading where a
// later piece of it begins.
std::string long_first_line(std::mt19937& random) {
  std::string line = random_utf8_text(random, 256 + random() % 500);
  if (random() % 2 == 0) line = line.substr(0, 255 * (1 + random() % 2)) + "MEBU " + utf8_manual + " 0";
  return line + "\r\n";
}

// Manuals of more lines than the smallest half holds: long lines, headings
// in either prefix, blank lines, bare LFs.
std::string random_utf8_manual(std::mt19937& random) {
  std::string file = long_first_line(random);
  while (file.size() < 4 * textio::min_half_size) {
    switch (random() % 8) {
      case 0: file += utf8_heading; break;
      case 1: file += "ZOLK " + utf8_manual + "\r\n"; break;
      case 2: file += "\r\n"; break;
      case 3: file += random_utf8_text(random, 250 + random() % 300) + "\r\n"; break;
      case 4: file += random_utf8_text(random, random() % 40) + "\n"; break;
      default: file += random_utf8_text(random, random() % 80) + "\r\n";
    }
  }
  return file;
}

// Under /U a byte-order mark at the start is invisible to the pass: the copy
// of the mark and a manual is the mark and the copy of the manual, whatever
// the form-feed switches, and the counts are the manual's. The first lines
// are longer than a piece, so that a mark that counted would move the edges
// of their pieces.
TEST(FormFeedPass, ByteOrderMarkMovesNoPieceEdge) {
  std::mt19937 random(30);
  std::vector<std::string> manuals;
  for (const PassCase& c : pass_cases) {
    if (c.input.rfind(reference::byte_order_mark, 0) == 0) continue;  // a mark of its own
    manuals.push_back(c.input);
    std::string long_first = long_first_line(random);
    long_first += c.input;
    manuals.push_back(long_first);
  }
  for (int i = 0; i < 16; ++i) manuals.push_back(random_utf8_manual(random));
  const PassRun sizes[] = {{.chunk = 1, .half = textio::min_half_size, .out_chunk = 1},
                           {.chunk = 3, .half = textio::min_half_size + 1, .out_chunk = 7, .wide = false},
                           {.chunk = 256, .half = 300},
                           {}};
  TempDir dir;
  for (const std::string& manual : manuals) {
    for (int switches = 0; switches < 4; ++switches) {
      for (PassRun run : sizes) {
        run.first = (switches & 1) != 0;
        run.last = (switches & 2) != 0;
        run.utf8 = true;
        SCOPED_TRACE(testing::Message() << "manual of " << manual.size() << " bytes beginning "
                                        << testing::PrintToString(manual.substr(0, 20)) << " switches=" << switches
                                        << " chunk=" << run.chunk << " half=" << run.half);
        test_support::write_file(dir.file("in"), manual);
        const PassCopy plain = pass_once(dir, utf8_manual, run);
        test_support::write_file(dir.file("in"), reference::byte_order_mark + manual);
        const PassCopy marked = pass_once(dir, utf8_manual, run);
        EXPECT_TRUE(plain.closed && marked.closed);
        ASSERT_TRUE(marked.bytes == reference::byte_order_mark + plain.bytes) << "the mark moved the copy";
        EXPECT_EQ(marked.result.replaced, plain.result.replaced);
        EXPECT_EQ(marked.result.replaced_with_text, plain.result.replaced_with_text);
      }
    }
    // The model follows the same rule, and the pass follows the model.
    const std::string marked = reference::byte_order_mark + manual;
    EXPECT_EQ(reference::pass(marked, utf8_manual, true, true, true),
              reference::byte_order_mark + reference::pass(manual, utf8_manual, true, true, true));
    test_support::write_file(dir.file("in"), marked);
    EXPECT_TRUE(run_pass(dir, utf8_manual, {.chunk = 1, .half = textio::min_half_size, .utf8 = true}).bytes ==
                reference::pass(marked, utf8_manual, false, false, true));
  }
}

// What the pass reports beside the copy: how many replaced pieces took text
// away (a character other than the blanks, the full-width blank of the
// encoding among them, a cut character counted whole), and what the 64 KiB
// from the first byte above 0x7F look like as UTF-8.
struct ResultCase {
  const char* name;
  std::string input;
  bool utf8;
  reference::Result result;
};

using Verdict = reference::Verdict;

TEST(FormFeedPass, CountsTextGoneAndJudgesTheEncoding) {
  const std::string ascii_64k(64 * 1024, 'a');
  const Verdict as_read = Verdict::as_read;
  const ResultCase cases[] = {
      {"a letter gone", "a\r\n" + heading, false, {1, 1, false, true, as_read}},
      {"an empty line gone", "a\r\n\r\n" + heading, false, {1, 0, false, true, as_read}},
      {"blanks gone", "a\r\n \t\f\r\n" + heading, false, {1, 0, false, true, as_read}},
      {"a nul is text", std::string("a\r\n\0\r\n", 6) + heading, false, {1, 1, false, true, as_read}},
      {"full-width blank", "a\r\n\x81\x40\r\n" + heading, false, {1, 0, false, true, as_read}},
      {"full-width blank cut before the piece", std::string(254, ' ') + "\x81\x40\r\n" + heading, false,
       {1, 0, false, true, as_read}},
      {"cut character before the piece", std::string(254, ' ') + "\x81\x41\r\n" + heading, false,
       {1, 1, false, true, as_read}},
      {"Shift_JIS blank read as UTF-8", "a\r\n\x81\x40\r\n" + utf8_heading, true,
       {1, 1, false, true, Verdict::shift_jis}},
      {"U+3000", "a\r\n\xE3\x80\x80\r\n" + utf8_heading, true, {1, 0, true, false, as_read}},
      {"U+3000 cut before the piece", std::string(253, ' ') + "\xE3\x80\x80\r\n" + utf8_heading, true,
       {1, 0, true, false, as_read}},
      {"U+3001 cut before the piece", std::string(253, ' ') + "\xE3\x80\x81\r\n" + utf8_heading, true,
       {1, 1, true, false, as_read}},
      {"a byte-order mark stays", "\xEF\xBB\xBF\r\n" + utf8_heading, true, {1, 0, true, false, as_read}},
      {"UTF-8 read as Shift_JIS", "\xE3\x81\x82\r\n" + utf8_heading, false, {0, 0, true, false, Verdict::utf8}},
      {"ASCII alone", "abc\r\n", false, {0, 0, false, false, as_read}},
      // The window starts at the first byte above 0x7F, wherever it stands.
      {"Shift_JIS after 64 KiB", ascii_64k + kana_a, false, {0, 0, false, true, as_read}},
      {"character cut by the 64 KiB end", ascii_64k.substr(1) + "\xE3\x81\x82", false,
       {0, 0, true, false, Verdict::utf8}},
      // A character cut by the manual's end counts as valid.
      {"character cut by the end of the text", "a\xE3\x81", false, {0, 0, true, false, Verdict::utf8}},
      {"character cut by the mark", "a\xE3\x81\x1A\x82", false, {0, 0, true, false, Verdict::utf8}},
      {"overlong form", "\xC0\x80", false, {0, 0, false, true, as_read}},
      {"overlong three bytes", "\xE0\x9F\xBF", false, {0, 0, false, true, as_read}},
      {"surrogate", "\xED\xA0\x80", false, {0, 0, false, true, as_read}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, {0, 0, false, true, as_read}},
      {"four bytes", "\xF0\x9F\x98\x80", false, {0, 0, true, false, Verdict::utf8}},
      {"lone continuation byte", "\x80", true, {0, 0, false, true, Verdict::shift_jis}},
  };
  TempDir dir;
  for (const ResultCase& c : cases) {
    test_support::write_file(dir.file("in"), c.input);
    const std::string title = c.utf8 ? utf8_manual : user_manual;
    EXPECT_TRUE(reference::result(c.input, title, c.utf8) == c.result) << c.name;
    for (std::size_t chunk : {std::size_t{1}, textio::block_size}) {
      SCOPED_TRACE(testing::Message() << c.name << " chunk=" << chunk);
      run_pass(dir, title, {.chunk = chunk, .half = textio::min_half_size, .out_chunk = chunk, .utf8 = c.utf8});
    }
  }
}

// The verdict on each encoding at the edges of its window, read both ways:
// without /U and under it. The UTF-16 and ISO-2022-JP tests look at the
// first 64 KiB as stored, the UTF-8 and EUC-JP tests at the 64 KiB from the
// first byte above 0x7F (CRs and a mark counted), a character cut by either
// end counting as valid.
struct VerdictCase {
  const char* name;
  std::string input;
  Verdict as_shift_jis;  // without /U
  Verdict as_utf8;       // under /U
};

std::string a_run(std::size_t bytes) { return std::string(bytes, 'a'); }

// `bytes` as stored, in ASCII lines of CR LF, the last cut to fit.
std::string ascii_lines(std::size_t bytes) {
  std::string text;
  while (text.size() + 40 <= bytes) text += a_run(38) + "\r\n";
  return text + a_run(bytes - text.size());
}

TEST(FormFeedPass, NamesTheEncodingAtTheWindowsEdges) {
  const std::size_t k64 = 64 * 1024;
  const Verdict as_read = Verdict::as_read, utf8 = Verdict::utf8, shift_jis = Verdict::shift_jis;
  const Verdict euc = Verdict::euc_jp, le = Verdict::utf16_le, be = Verdict::utf16_be, iso = Verdict::iso_2022_jp;
  const std::string a_kana = "\xE3\x81\x82";   // あ in UTF-8
  const std::string euc_kana = "\xA4\xA2";      // あ in EUC-JP
  const std::string le_line = std::string("a\0\r\0\n\0", 6), be_line = std::string("\0a\0\r\0\n", 6);
  const VerdictCase cases[] = {
      {"utf8: first byte above 0x7F at 0", a_kana + " abc\r\n", utf8, as_read},
      {"utf8: in the middle", a_run(1000) + a_kana + "\r\n", utf8, as_read},
      {"utf8: past 64 KiB", ascii_lines(70000) + a_kana + "\r\n", utf8, as_read},
      {"utf8: a bad byte the window's last", a_run(100) + a_kana + a_run(k64 - 4) + "\xFF", as_read, shift_jis},
      {"utf8: a bad byte past the window", a_run(100) + a_kana + a_run(k64 - 3) + "\xFF", utf8, as_read},
      {"utf8: CRs counted, a bad byte the window's last", a_run(100) + a_kana + ascii_lines(k64 - 4) + "\xFF",
       as_read, shift_jis},
      {"utf8: CRs counted, a bad byte past the window", a_run(100) + a_kana + ascii_lines(k64 - 3) + "\xFF", utf8,
       as_read},
      {"utf8: the mark counted, a bad byte the window's last", "\xEF\xBB\xBF" + a_run(k64 - 4) + "\xFF", as_read,
       shift_jis},
      {"utf8: the mark counted, a bad byte past the window", "\xEF\xBB\xBF" + a_run(k64 - 3) + "\xFF", utf8, as_read},
      {"utf8: cut by the window's end", a_run(10) + a_kana + a_run(k64 - 5) + "\xE3\x81" + "x", utf8, as_read},
      {"utf8: cut by the manual's end", "abc\xE3\x81", utf8, as_read},
      {"utf8: cut by the manual's end, wrongly", "abc\xE0\x80", as_read, shift_jis},
      {"utf8 then Shift_JIS", a_kana + kana_a, as_read, shift_jis},
      {"utf8 that pairs as EUC-JP with kana", "\xE3\xA4\xA5\xE3\xA4\xA5", utf8, as_read},
      {"euc: kana", euc_kana + "\xA4\xA4\r\n", euc, euc},
      {"euc: kanji alone", "\xB4\xC1\xBB\xFA\r\n", as_read, shift_jis},
      {"euc: half-width kana after 0x8E", euc_kana + "\x8E\xB1", euc, euc},
      {"euc: 0x8E before a byte past 0xDF", euc_kana + "\x8E\xE0", as_read, shift_jis},
      {"euc: three bytes after 0x8F", euc_kana + "\x8F\xB0\xA1", euc, euc},
      {"euc: a kana pair inside three bytes is none", "\x8F\xA4\xA2", as_read, shift_jis},
      {"euc: in the middle", a_run(1000) + euc_kana, euc, euc},
      {"euc: past 64 KiB", ascii_lines(70000) + euc_kana, euc, euc},
      {"euc: cut by the manual's end", euc_kana + "\xB4", euc, euc},
      {"euc: cut by the window's end", a_run(10) + euc_kana + a_run(k64 - 3) + "\xB4" + "x", euc, euc},
      {"euc: a lone byte the window's last", a_run(10) + euc_kana + a_run(k64 - 4) + "\xB4" + "x", as_read,
       shift_jis},
      {"euc then Shift_JIS", euc_kana + kana_a, as_read, shift_jis},
      {"Shift_JIS half-width katakana", "\xB1\xB2\xB3\r\n", as_read, shift_jis},
      {"utf16: little-endian mark", "\xFF\xFE" "a\0", le, le},
      {"utf16: big-endian mark", "\xFE\xFF\0a", be, be},
      {"utf16: little-endian lines", le_line + le_line, le, le},
      {"utf16: big-endian lines", be_line + be_line, be, be},
      {"utf16: one line is not enough", le_line + "a", as_read, as_read},
      {"utf16: LFs at odd offsets before a NUL", "a\n\0a\n\0" "aa", as_read, as_read},
      {"utf16: Japanese little-endian", std::string("\x42\x30\r\0\n\0\x44\x30\r\0\n\0", 12), le, le},
      {"utf16: Japanese big-endian", std::string("\x30\x42\0\r\0\n\x30\x44\0\r\0\n", 12), be, be},
      {"utf16: second LF the first 64 KiB's last code unit", le_line + a_run(k64 - 8) + std::string("\n\0", 2), le, le},
      {"utf16: second LF past the first 64 KiB", le_line + a_run(k64 - 6) + std::string("\n\0", 2), as_read,
       as_read},
      {"utf16: big-endian LF the first 64 KiB's last byte", be_line + a_run(k64 - 8) + std::string("\0\n", 2), be,
       be},
      {"utf16: lines past the first 64 KiB", a_run(k64) + le_line + le_line, as_read, as_read},
      // A compiled catalogue: strings that end in LF and NUL, beside numbers
      // of four bytes.
      {"utf16: lines beside a NUL code unit", std::string("\xDE\x12\x04\x95\0\0\0\0", 8) + le_line + le_line,
       as_read, shift_jis},
      {"utf16: lines, a NUL code unit the first 64 KiB's last", le_line + le_line + a_run(k64 - 14) + std::string(2, '\0'),
       as_read, as_read},
      {"utf16: lines, NULs at an odd offset", le_line + "a" + std::string(2, '\0') + "a" + le_line, le, le},
      {"utf16: lines, a NUL code unit past the first 64 KiB", le_line + le_line + a_run(k64 - 12) + std::string(2, '\0'),
       le, le},
      {"utf16: a mark, then a NUL code unit", "\xFF\xFE" "a\0" + std::string(2, '\0'), le, le},
      {"iso-2022-jp: ESC $ B", "\x1B$B$3$s\x1B(B\r\n", iso, iso},
      {"iso-2022-jp: ESC $ @", "\x1B$@$3$s\x1B(B\r\n", iso, iso},
      {"iso-2022-jp: ESC ( B alone", "\x1B(Babc\r\n", as_read, as_read},
      {"iso-2022-jp: a byte above 0x7F in the first 64 KiB", "\x1B$B$3$s\x1B(B" + a_run(k64 - 11) + a_kana, utf8,
       as_read},
      {"iso-2022-jp: a byte above 0x7F past it", "\x1B$B$3$s\x1B(B" + a_run(k64 - 10) + a_kana, iso, iso},
      {"iso-2022-jp: the escape's end the first 64 KiB's last byte", a_run(k64 - 3) + "\x1B$B", iso, iso},
      {"iso-2022-jp: the escape cut by the first 64 KiB's end", a_run(k64 - 2) + "\x1B$B", as_read, as_read},
  };
  TempDir dir;
  for (const VerdictCase& c : cases) {
    test_support::write_file(dir.file("in"), c.input);
    for (const bool read_utf8 : {false, true}) {
      const Verdict expected = read_utf8 ? c.as_utf8 : c.as_shift_jis;
      const std::string& title = read_utf8 ? utf8_manual : user_manual;
      EXPECT_EQ(reference::result(c.input, title, read_utf8).verdict, expected) << c.name << ": the model";
      for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, textio::block_size}) {
        SCOPED_TRACE(testing::Message() << c.name << " utf8=" << read_utf8 << " chunk=" << chunk);
        const PassCopy copy = run_pass(dir, title, {.chunk = chunk, .half = textio::min_half_size, .utf8 = read_utf8});
        EXPECT_EQ(copy.result.verdict, static_cast<pagination::EncodingVerdict>(expected));
      }
    }
  }
}

// Long lines of every raw length from 250 to 258 end at, just before and just
// after each half's end, at small halves and at a whole block, with no
// heading for several halves: runs of unchanged lines cross many turns. Then
// the same with a heading right behind one of them, which replaces it.
TEST(FormFeedPass, CopiesExactlyAcrossTurns) {
  TempDir dir;
  const std::string heading_line = "MEBU " + user_manual + "\r\n";
  for (std::size_t half : {textio::min_half_size, textio::min_half_size + 1, std::size_t{300}, std::size_t{512},
                           std::size_t{1000}, textio::block_size}) {
    const bool whole = half == textio::block_size;
    for (std::size_t line = 250; line <= 258; ++line) {
      for (long shift : {-1L, 0L, 1L}) {
        for (int marked : {-1, 2}) {
          const std::string file =
              test_support::lines_at_half_ends(half, line, shift, whole ? 2 : 8, heading_line, marked);
          test_support::write_file(dir.file("in"), file);
          const std::string expected = reference::pass(file, user_manual, false, true);
          for (std::size_t chunk : {whole ? std::size_t{4093} : std::size_t{1}, textio::block_size}) {
            SCOPED_TRACE(testing::Message() << "half=" << half << " line=" << line << " shift=" << shift
                                            << " heading after " << marked << " chunk=" << chunk);
            const PassCopy copy = run_pass(dir, user_manual, {.chunk = chunk, .half = half, .last = true});
            EXPECT_TRUE(copy.closed);
            ASSERT_TRUE(copy.bytes == expected) << "the copy differs";
          }
        }
      }
    }
  }
}

// Large inputs, so that pieces are held across both halves of the read
// buffer, with headings at every distance from a block edge.
TEST(FormFeedPass, MatchesTheReferenceAcrossBlockEdges) {
  TempDir dir;
  std::mt19937 random(7);
  const std::string heading_line = "MEBU " + user_manual + "\r\n";
  for (int round = 0; round < 6; ++round) {
    std::string file;
    while (file.size() < 3 * textio::block_size) {
      const int kind = static_cast<int>(random() % 40);
      if (kind == 0) {
        file += heading_line;
      } else if (kind == 1) {
        file += std::string(250 + random() % 300, 'L') + "\r\n";
      } else if (kind == 2) {
        file += "\x83\r\n";
      } else {
        file += std::string(random() % 90, 'a' + round) + (kind == 3 ? "\n" : "\r\n");
      }
    }
    test_support::write_file(dir.file("in"), file);
    for (std::size_t chunk : {std::size_t{4093}, textio::block_size}) {
      SCOPED_TRACE(testing::Message() << "round=" << round << " chunk=" << chunk);
      EXPECT_TRUE(run_pass(dir, user_manual, {.chunk = chunk}).bytes == reference::pass(file, user_manual, false, false));
    }
  }
}

// Every kind of byte that the pass must look at closely (a line that starts
// with M or Z, heading or not, a bare LF, a CR LF cut by the edge, the 0x1A
// mark, a line longer than a piece, a heading after a continuation piece,
// a character cut before one) placed with its key byte just before, at and
// just after the end of a read, after halves of plain lines without any of
// them; a heading far behind checks that the pass has found its way back.
struct EdgeEvent {
  const char* name;
  std::string text;
  std::size_t key;  // offset of the byte that lands at the edge
  bool utf8 = false;  // read with /U, its headings holding the UTF-8 title
};

std::string plain_lines_to(std::string file, std::size_t at) {
  for (std::size_t n = 0; at - file.size() > 100; ++n) file += std::string(30 + n % 23, 'p') + "\r\n";
  return file + std::string(at - file.size() - 2, 'q') + "\r\n";
}

TEST(FormFeedPass, ExactAtEveryReadEdgeForEveryEvent) {
  const std::string title_line = user_manual + " 1\r\n";
  const std::string utf8_title_line = utf8_manual + " 1\r\n";
  const EdgeEvent events[] = {
      {"heading", "MEBU " + title_line, 0},
      {"ZOLK heading", "ZOLK " + title_line, 0},
      {"heading, edge inside its prefix", "MEBU " + title_line, 2},
      {"MEBU without the title", "MEBU other\r\n", 0},
      {"line starting with Z", "Zone\r\n", 0},
      {"bare LF", "bare\n", 4},
      {"bare LF, then a heading", "bare\nMEBU " + title_line, 4},
      {"CR LF across the edge", "crlf\r\n", 4},
      {"end-of-file mark", "ab\x1A" "MEBU " + title_line, 2},
      {"CR before the mark", "ab\r\x1A", 2},
      {"line longer than a piece", std::string(300, 'L') + "\r\n", 255},
      {"long line ending at the edge", std::string(300, 'L') + "\r\n", 301},
      {"heading after a continuation piece", std::string(510, 'L') + "MEBU " + title_line, 510},
      {"heading after a bare LF of 255 bytes", std::string(255, 'L') + "\nMEBU " + title_line, 255},
      {"cut character before a heading", kanji_line + "\r\n" + "MEBU " + title_line, 254},
      {"cut character, then a piece that goes on", repeated(kana_a, 383) + "\r\n" + "MEBU " + title_line, 254},
      {"utf8: heading", "MEBU " + utf8_title_line, 0, true},
      {"utf8: title across the edge", "MEBU " + utf8_title_line, 6, true},
      {"utf8: cut character before a heading", repeated("\xE3\x81\x82", 90) + "\r\nMEBU " + utf8_title_line, 254,
       true},
      {"utf8: four-byte character cut, a piece that goes on",
       std::string(252, 'x') + repeated("\xF0\x9F\x98\x80", 100) + "\r\nMEBU " + utf8_title_line, 254, true},
      {"utf8: byte-order mark, later", "\xEF\xBB\xBF\r\nMEBU " + utf8_title_line, 1, true},
  };
  TempDir dir;
  for (std::size_t half : {textio::min_half_size, std::size_t{1000}, textio::block_size}) {
    const bool whole = half == textio::block_size;
    for (const EdgeEvent& event : events) {
      for (long shift = -2; shift <= 2; ++shift) {
        const std::size_t edge = 3 * half;
        std::string file = plain_lines_to("", static_cast<std::size_t>(static_cast<long>(edge) + shift) - event.key);
        file += event.text;
        const std::string& title = event.utf8 ? utf8_manual : user_manual;
        file = plain_lines_to(file, file.size() + 2 * half) + "\r\nMEBU " + title + " 1\r\nend\r\n";
        test_support::write_file(dir.file("in"), file);
        const std::string expected = reference::pass(file, title, false, true, event.utf8);
        const std::vector<std::size_t> chunks =
            whole ? std::vector<std::size_t>{4093, textio::block_size} : std::vector<std::size_t>{1, 2, 3, textio::block_size};
        for (std::size_t run = 0; run < 2 * chunks.size(); ++run) {
          const std::size_t chunk = chunks[run / 2];
          const bool wide = run % 2 == 0;
          SCOPED_TRACE(testing::Message() << event.name << " half=" << half << " shift=" << shift
                                          << " chunk=" << chunk << " wide=" << wide);
          const PassCopy copy = run_pass(dir, title,
                                         {.chunk = chunk,
                                          .half = half,
                                          .out_chunk = chunk == 1 ? 7 : textio::block_size,
                                          .wide = wide,
                                          .last = true,
                                          .utf8 = event.utf8});
          EXPECT_TRUE(copy.closed);
          ASSERT_TRUE(copy.bytes == expected) << "the copy differs";
        }
      }
    }
  }
}

// A UTF-8 manual read with /U, at read sizes and halves that move every edge:
// the copy is the model's, and the report is too.
void expect_utf8_manual_as_the_model_says(const std::string& file, std::size_t chapters) {
  TempDir dir;
  test_support::write_file(dir.file("in"), file);
  const std::string expected = reference::pass(file, utf8_manual, false, false, true);
  for (std::size_t chunk : {std::size_t{4093}, textio::block_size}) {
    for (std::size_t half : {textio::min_half_size, std::size_t{1000}, textio::block_size}) {
      SCOPED_TRACE(testing::Message() << "chunk=" << chunk << " half=" << half);
      const PassCopy copy = run_pass(dir, utf8_manual, {.chunk = chunk, .half = half, .utf8 = true});
      EXPECT_TRUE(copy.closed);
      EXPECT_TRUE(copy.bytes == expected) << "the copy differs";
    }
  }
  EXPECT_EQ(reference::replaced(file, utf8_manual, true), chapters);
  EXPECT_TRUE(reference::result(file, utf8_manual, true).looks_utf8);
  // Read as Shift_JIS, the same manual has no heading and looks like UTF-8.
  const reference::Result as_shift_jis = reference::result(file, user_manual, false);
  EXPECT_EQ(as_shift_jis.replaced, 0u);
  EXPECT_TRUE(as_shift_jis.looks_utf8);
  run_pass(dir, user_manual, {});
}

// The generator's UTF-8 prose has the chapters of its Shift_JIS twin.
TEST(FormFeedPass, GeneratedUtf8ManualAsTheModelSays) {
  using manual_generator::Generator;
  using manual_generator::Kind;
  Generator shift_jis(Kind::prose, 5);
  Generator utf8(Kind::utf8_prose, 5);
  std::string shift_jis_file, utf8_file;
  while (utf8_file.size() < 3 * textio::block_size) {
    shift_jis_file += shift_jis.next_line();
    utf8_file += utf8.next_line();
  }
  const std::size_t chapters = reference::replaced(shift_jis_file, manual_generator::title);
  ASSERT_GT(chapters, 20u);
  expect_utf8_manual_as_the_model_says(utf8_file, chapters);
}

// Real Japanese text: the system's Japanese manual pages, rendered to UTF-8
// at build time (tests/render_japanese_pages.sh), a chapter heading before
// each page, with CR LF line ends.
TEST(FormFeedPass, JapaneseManualPagesInUtf8) {
  const std::string rendered = test_support::read_file(ZOLK_JAPANESE_PAGES);
  std::string file;
  std::size_t pages = 0;
  for (std::size_t at = 0; at < rendered.size();) {
    const std::size_t end = std::min(rendered.find('\n', at), rendered.size());
    const std::string line = rendered.substr(at, end - at);
    at = end + 1;
    if (line == "\x01") {
      file += "\r\nMEBU " + utf8_manual + " " + std::to_string(++pages) + "\r\n";
    } else {
      file += line + "\r\n";
    }
  }
  if (pages < 2) GTEST_SKIP() << "no Japanese manual pages, or no groff, where the tests were built";
  // Each heading replaces the blank line before it.
  expect_utf8_manual_as_the_model_says(file, pages);
}

// Real files in each encoding (tests/encode_japanese_pages.sh: the system's
// Japanese manual pages converted by iconv, its EUC-JP message catalogues),
// a manual of half-width katakana in Shift_JIS and a UTF-8 manual cut inside
// its last character: the verdict read both ways, the model's and the
// pass's alike; no file gets another encoding's name.
TEST(FormFeedPass, NamesTheEncodingOfRealFiles) {
  const std::string folder = ZOLK_ENCODED_PAGES;
  std::vector<std::string> names;
  {
    const std::string list = test_support::read_file(folder + "/list");
    for (std::size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
      names.push_back(list.substr(at, end - at));
    }
  }
  struct Expected {
    Verdict as_shift_jis, as_utf8;
  };
  const auto expected_for = [](const std::string& name) -> Expected {
    if (name == "utf-8" || name == "utf-8, cut") return {Verdict::utf8, Verdict::as_read};
    if (name == "CP932" || name == "half-width katakana") return {Verdict::as_read, Verdict::shift_jis};
    if (name == "EUC-JP" || name.ends_with(".po")) return {Verdict::euc_jp, Verdict::euc_jp};
    if (name == "ISO-2022-JP") return {Verdict::iso_2022_jp, Verdict::iso_2022_jp};
    if (name == "UTF-16LE") return {Verdict::utf16_le, Verdict::utf16_le};
    if (name == "UTF-16BE") return {Verdict::utf16_be, Verdict::utf16_be};
    return {Verdict::as_read, Verdict::shift_jis};  // a compiled catalogue: binary, and no valid UTF-8
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) files.emplace_back(name, test_support::read_file(folder + "/" + name));
  // Half-width katakana words, as a manual in Shift_JIS would hold them.
  {
    std::mt19937 random(33);
    std::string manual;
    while (manual.size() < 3 * textio::block_size) {
      std::string line;
      for (std::size_t words = 1 + random() % 8; words > 0; --words) {
        for (std::size_t n = 1 + random() % 7; n > 0; --n) line += static_cast<char>(0xA6 + random() % (0xDD - 0xA6));
        line += random() % 4 == 0 ? "\xA4" : " ";  // the half-width comma
      }
      manual += line + "\xA1\r\n";
    }
    files.emplace_back("half-width katakana", manual);
  }
  for (const auto& [name, file] : files) {
    if (name == "utf-8") {
      std::size_t cut = file.size();
      while (cut > 0 && static_cast<unsigned char>(file[cut - 1]) < 0xC0) --cut;  // to the last lead byte
      if (cut > 0) files.emplace_back("utf-8, cut", file.substr(0, cut + 1));
      break;
    }
  }
  if (names.empty()) std::printf("no Japanese manual pages or EUC-JP catalogues where the tests were built\n");
  TempDir dir;
  for (const auto& [name, file] : files) {
    test_support::write_file(dir.file("in"), file);
    const Expected expected = expected_for(name);
    for (const bool read_utf8 : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << " utf8=" << read_utf8);
      const std::string& title = read_utf8 ? utf8_manual : user_manual;
      const PassCopy copy = run_pass(dir, title, {.chunk = 4093, .utf8 = read_utf8});
      std::printf("%s, %s: verdict %d\n", name.c_str(), read_utf8 ? "under /U" : "without /U",
                  static_cast<int>(copy.result.verdict));
      EXPECT_EQ(copy.result.verdict,
                static_cast<pagination::EncodingVerdict>(read_utf8 ? expected.as_utf8 : expected.as_shift_jis));
    }
  }
}

// The listing (/L): what `list_breaks` told, its texts copied while they
// were valid, and what it returned.
struct Listed {
  std::vector<reference::Break> breaks;
  pagination::PassResult result;
};

reference::Break break_of(const pagination::BreakReport& report) {
  return {.kind = static_cast<int>(report.kind),
          .replaced_line = report.replaced_line,
          .replaced_piece = report.replaced_piece,
          .replaced_held_text = report.replaced_held_text,
          .replaced = std::string(report.replaced.bytes, report.replaced.length),
          .heading_line = report.heading_line,
          .heading_piece = report.heading_piece,
          .heading = std::string(report.heading.bytes, report.heading.length)};
}

bool record_break(void* context, const pagination::BreakReport& report) {
  static_cast<std::vector<reference::Break>*>(context)->push_back(break_of(report));
  return true;
}

Listed list_once(const TempDir& dir, const std::string& title, const PassRun& run) {
  Listed listed;
  textio::TextStream* in = textio::open_for_reading(dir.file("in").c_str());
  if (in == nullptr) {
    ADD_FAILURE() << "cannot open the manual";
    return listed;
  }
  textio::tune(*in, {.chunk = run.chunk, .half_size = run.half, .wide_search = run.wide, .scan_reads = run.scan});
  const std::vector<const char*> others = titles_of(run);
  listed.result =
      pagination::list_breaks(*in, title.c_str(), settings_of(run), {record_break, &listed.breaks}, others);
  EXPECT_TRUE(textio::close_stream(*in));
  return listed;
}

// The form feeds of a copy, read back from it where the manual holds no FF
// byte: /F's at the start (after a kept mark), /B's at the end, and between
// them a form-feed line for each chapter, each followed by the heading's
// bytes unless that heading's piece is the next one replaced; the number of
// FF bytes is the number of form feeds the pass wrote.
void expect_the_copy_holds(const std::string& copy, const std::vector<reference::Break>& breaks, const PassRun& run,
                           bool mark) {
  std::string body = copy;
  if (mark) body.erase(0, reference::byte_order_mark.size());
  EXPECT_EQ(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\f')), breaks.size())
      << "a report for each form feed of the copy";
  if (run.first && !body.empty() && body[0] == '\f') body.erase(0, 1);
  if (run.last && !body.empty() && body.back() == '\f') body.pop_back();
  std::vector<const reference::Break*> chapters;
  for (const reference::Break& b : breaks) {
    if (b.kind == 1) chapters.push_back(&b);
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    at = body.find("\f\r\n", at);
    ASSERT_NE(at, std::string::npos) << "no form-feed line for chapter " << i + 1;
    at += 3;
    const reference::Break& chapter = *chapters[i];
    const bool heading_replaced = i + 1 < chapters.size() && chapters[i + 1]->replaced_line == chapter.heading_line &&
                                  chapters[i + 1]->replaced_piece == chapter.heading_piece;
    if (heading_replaced) continue;
    // The bytes of a cut character that end the heading piece go with the
    // piece after it when that is replaced.
    const bool next_replaced = i + 1 < chapters.size() && chapters[i + 1]->replaced_line == chapter.heading_line &&
                               chapters[i + 1]->replaced_piece == chapter.heading_piece + 1;
    const std::size_t shown = chapter.heading.size() - (next_replaced ? std::min<std::size_t>(3, chapter.heading.size()) : 0);
    EXPECT_EQ(body.substr(at, shown), chapter.heading.substr(0, shown)) << "the heading after form-feed line " << i + 1;
  }
  EXPECT_EQ(body.find("\f\r\n", at), std::string::npos) << "a form-feed line the listing left out";
}

// Random manuals of both encodings for the listing: more lines than one
// half holds, long lines whose pieces straddle halves and end inside
// characters, headings where a long line's later piece begins, headings in
// a row, lines that begin with a heading's first byte and are none, bare
// LFs, lone CRs, NULs; no FF byte, so that the copy's form feeds are the
// pass's own. Now and then a UTF-8 one begins with a byte-order mark or a
// heading, and a manual ends at a 0x1A mark.
std::string random_manual(std::mt19937& random, bool utf8) {
  const std::string& title = utf8 ? utf8_manual : user_manual;
  const auto text = [&](std::size_t bytes) {
    if (utf8) return random_utf8_text(random, bytes);
    static const char* const units[] = {"a", " ", "M", "Z", "\x82\xA0", "\x82\x9F", "\x81\x40", "\x83"};
    std::string t;
    while (t.size() < bytes) t += units[random() % std::size(units)];
    return t;
  };
  std::string file;
  if (utf8 && random() % 4 == 0) file += reference::byte_order_mark;
  if (random() % 5 == 0) file += "MEBU " + title + "\r\n";
  const std::size_t size = 3 * textio::min_half_size + random() % (6 * textio::min_half_size);
  while (file.size() < size) {
    switch (random() % 12) {
      case 0: case 1: file += "MEBU " + title + " " + text(random() % 20) + "\r\n"; break;
      case 2: file += "ZOLK " + title + "\r\n"; break;
      case 3: file += "MEBU " + text(random() % 10) + "\r\n"; break;
      case 4: file += "\r\n"; break;
      case 5: file += text(250 + random() % 500) + "\r\n"; break;
      case 6: file += text(255 * (1 + random() % 2) - random() % 3) + "MEBU " + title + "\r\n"; break;
      case 7: file += text(random() % 40) + "\n"; break;
      case 8: file += text(random() % 30) + "\r" + text(random() % 30) + "\r\n"; break;
      case 9: file += text(random() % 20) + std::string(1, '\0') + title + "\r\n"; break;
      default: file += text(random() % 70) + "\r\n";
    }
  }
  if (random() % 6 == 0) file += "\x1A" "MEBU " + title + "\r\n";
  return file;
}

// A manual of ASCII far in, whose first byte above 0x7F (or a mark before
// it) stands at the edges of the first 64 KiB, of a read and of the stream's
// scan of a read, at a piece's end, and in a line that begins like a
// heading, after an ISO-2022-JP escape or none: the verdict, the copy and
// the listing are the model's however the reads fall, with the wide search
// on data scanned as it was read and not, and with the ordinary one, whose
// judge looks at the bytes itself.
TEST(FormFeedPass, JudgesFromTheFirstByteAbove0x7FWhereverTheReadsBringIt) {
  const std::size_t k64 = 64 * 1024;
  const std::string a_kana = "\xE3\x81\x82";  // あ in UTF-8
  const std::string tails[] = {
      a_kana + ascii_lines(3000),
      "\xFF" + ascii_lines(3000),
      "\xA4\xA2\r\n" + ascii_lines(3000),  // あ in EUC-JP
      "\x1A" + a_kana,
      a_kana + ascii_lines(500) + "\x1A\xFF",
      "MEBU " + user_manual + "\r\n" + ascii_lines(500),
      // Pieces that end with the byte: the manual's last, the mark's
      // neighbour, a line's first piece.
      "\xFF",
      "\xFF\x1A" + a_kana,
      "\r\n" + std::string(textio::piece_limit - 1, 'a') + "\xFF" + ascii_lines(300),
  };
  const PassRun searches[] = {{.wide = true}, {.wide = true, .scan = false}, {.wide = false}};
  TempDir dir;
  for (const std::string escape : {"", "\x1B$B$3$s\x1B(B"}) {
    for (const std::size_t at : {std::size_t{1000}, k64 - 1, k64, k64 + 1, std::size_t{40 * 2048 - 1},
                                 std::size_t{40 * 2048}, 2 * k64, std::size_t{200001}}) {
      for (const std::string& tail : tails) {
        if (!escape.empty() && tail[0] != '\xE3' && tail[0] != '\x1A') continue;
        std::string file = escape + ascii_lines(at - escape.size());
        if (tail[0] == 'M') file.replace(file.size() - 2, 2, "\r\n");  // the heading starts a line
        file += tail;
        test_support::write_file(dir.file("in"), file);
        for (const bool read_utf8 : {false, true}) {
          const std::string& title = read_utf8 ? utf8_manual : user_manual;
          const std::string expected = reference::pass(file, title, false, false, read_utf8);
          const reference::Listing listing = reference::listing(file, title, false, false, read_utf8);
          for (PassRun run : searches) {
            run.utf8 = read_utf8;
            for (const std::size_t chunk : {std::size_t{2048}, std::size_t{4096 + 3}, textio::block_size}) {
              for (const std::size_t half : {std::size_t{5000}, textio::block_size}) {
                run.chunk = chunk;
                run.half = half;
                SCOPED_TRACE(testing::Message() << "escape " << escape.size() << " at " << at << " tail "
                                                << tail.substr(0, 4) << " utf8=" << read_utf8 << " chunk=" << chunk
                                                << " half=" << half << " wide=" << run.wide << " scan=" << run.scan);
                EXPECT_EQ(run_pass(dir, title, run).bytes, expected);
              }
            }
            const Listed listed = list_once(dir, title, run);
            EXPECT_EQ(static_cast<int>(listed.result.verdict), static_cast<int>(listing.result.verdict));
            EXPECT_EQ(listed.breaks.size(), listing.breaks.size());
          }
        }
      }
    }
  }
}

// The listing holds to the copy: for random manuals in both encodings and
// random switches, at the smallest halves and read sizes down to one byte,
// its chapters are exactly the form-feed lines of the copy of the same run,
// each before the heading it names, its counts the copy's, and every report
// (line and piece numbers, texts, the text gone) the model's.
TEST(ListBreaks, HoldsToTheCopyAndTheModel) {
  std::mt19937 random(31);
  const PassRun sizes[] = {{.chunk = 1, .half = textio::min_half_size},
                           {.chunk = 2, .half = textio::min_half_size + 1, .wide = false},
                           {.chunk = 3, .half = 300},
                           {.chunk = 7, .half = textio::min_half_size, .wide = false},
                           {.chunk = 4093, .half = 1000},
                           {}};
  TempDir dir;
  for (int round = 0; round < 48; ++round) {
    const bool utf8 = round % 2 == 1;
    const std::string file = random_manual(random, utf8);
    const std::string& title = utf8 ? utf8_manual : user_manual;
    const bool first = random() % 2 == 0;
    const bool last = random() % 2 == 0;
    const reference::Listing expected = reference::listing(file, title, first, last, utf8);
    test_support::write_file(dir.file("in"), file);
    for (PassRun run : sizes) {
      run.first = first;
      run.last = last;
      run.utf8 = utf8;
      SCOPED_TRACE(testing::Message() << "round=" << round << " first=" << first << " last=" << last
                                      << " chunk=" << run.chunk << " half=" << run.half);
      const Listed listed = list_once(dir, title, run);
      ASSERT_EQ(listed.breaks.size(), expected.breaks.size()) << "reports";
      for (std::size_t i = 0; i < listed.breaks.size(); ++i) {
        ASSERT_TRUE(listed.breaks[i] == expected.breaks[i])
            << "report " << i << ": line " << listed.breaks[i].replaced_line << " piece "
            << listed.breaks[i].replaced_piece << ", heading line " << listed.breaks[i].heading_line << " piece "
            << listed.breaks[i].heading_piece << "; the model's line " << expected.breaks[i].replaced_line
            << " piece " << expected.breaks[i].replaced_piece << ", heading line " << expected.breaks[i].heading_line
            << " piece " << expected.breaks[i].heading_piece;
      }
      EXPECT_EQ(listed.result.first_line_is_heading, expected.first_line_is_heading);
      EXPECT_FALSE(listed.result.listener_stopped);
      const PassCopy copy = run_pass(dir, title, run);
      EXPECT_EQ(listed.result.replaced, copy.result.replaced);
      EXPECT_EQ(listed.result.replaced_with_text, copy.result.replaced_with_text);
      EXPECT_EQ(listed.result.looks_utf8, copy.result.looks_utf8);
      EXPECT_EQ(listed.result.looks_not_utf8, copy.result.looks_not_utf8);
      EXPECT_EQ(listed.result.verdict, copy.result.verdict);
      const std::size_t with_text = static_cast<std::size_t>(std::count_if(
          listed.breaks.begin(), listed.breaks.end(), [](const reference::Break& b) { return b.replaced_held_text; }));
      EXPECT_EQ(with_text, copy.result.replaced_with_text);
      expect_the_copy_holds(copy.bytes, listed.breaks, run, reference::begins_with_mark(file, utf8));
    }
  }
}

// The generator's manuals of every kind, of rows as long as a whole half,
// listed at a whole block and at small halves: the lines of long rows are
// counted as the model counts them.
TEST(ListBreaks, GeneratedManualsAsTheModelSays) {
  using manual_generator::Kind;
  TempDir dir;
  for (Kind kind : {Kind::prose, Kind::long_lines_before_headings, Kind::utf8_prose}) {
    const std::string file = manual_generator::manual(3 * textio::block_size, 11, kind);
    const std::string& title = manual_generator::title_of(kind);
    const bool utf8 = kind == Kind::utf8_prose;
    const reference::Listing expected = reference::listing(file, title, true, true, utf8);
    ASSERT_GT(expected.breaks.size(), 20u);
    test_support::write_file(dir.file("in"), file);
    for (std::size_t half : {std::size_t{1000}, textio::block_size}) {
      SCOPED_TRACE(testing::Message() << "kind=" << static_cast<int>(kind) << " half=" << half);
      const Listed listed = list_once(dir, title, {.chunk = 4093, .half = half, .first = true, .last = true,
                                                   .utf8 = utf8});
      ASSERT_EQ(listed.breaks.size(), expected.breaks.size());
      for (std::size_t i = 0; i < listed.breaks.size(); ++i) {
        ASSERT_TRUE(listed.breaks[i] == expected.breaks[i])
            << "report " << i << ": heading line " << listed.breaks[i].heading_line << ", the model's "
            << expected.breaks[i].heading_line;
      }
    }
  }
}

// Rows of lines of one length put every LF at the same place of each load
// of the count: the count's byte-wide sums must never wrap.
TEST(ListBreaks, CountsLongRowsOfEqualLines) {
  TempDir dir;
  for (std::size_t line_bytes : {2, 3, 16, 32, 64}) {
    const std::size_t lines = (textio::block_size - 1024) / line_bytes;
    std::string file;
    for (std::size_t i = 0; i < lines; ++i) file += std::string(line_bytes - 2, 'a') + "\r\n";
    file += heading;
    test_support::write_file(dir.file("in"), file);
    SCOPED_TRACE(testing::Message() << "lines of " << line_bytes << " bytes");
    const Listed listed = list_once(dir, user_manual, {});
    ASSERT_EQ(listed.breaks.size(), 1u);
    EXPECT_EQ(listed.breaks[0].replaced_line, lines);
    EXPECT_EQ(listed.breaks[0].heading_line, lines + 1);
  }
}

// Rows of the pass table, listed: where each form feed stands, named by hand.
TEST(ListBreaks, NamesLinesAndPieces) {
  using reference::Break;
  struct Case {
    const char* name;
    std::string input;
    bool first, last, utf8;
    std::vector<Break> breaks;
    bool first_line_is_heading = false;
  };
  const std::string long_line = std::string(255, 'x') + "MEBU " + user_manual;
  const Case cases[] = {
      {"empty, both", "", true, true, false, {{.kind = 0}, {.kind = 2}}},
      {"heading first", heading + "b\r\n", false, false, false, {}, true},
      {"heading second", "a\r\n" + heading, true, false, false,
       {{.kind = 0}, {.replaced_line = 1, .replaced_piece = 1, .replaced_held_text = true, .replaced = "a",
                      .heading_line = 2, .heading_piece = 1, .heading = heading.substr(0, heading.size() - 2)}}},
      {"a blank line replaced", "a\r\n \r\n" + heading, false, true, false,
       {{.replaced_line = 2, .replaced_piece = 1, .replaced = " ", .heading_line = 3, .heading_piece = 1,
         .heading = heading.substr(0, heading.size() - 2)},
        {.kind = 2}}},
      {"heading inside a long line", "a\r\n" + long_line + "\r\n", false, false, false,
       {{.replaced_line = 2, .replaced_piece = 1, .replaced_held_text = true, .replaced = std::string(255, 'x'),
         .heading_line = 2, .heading_piece = 2, .heading = "MEBU " + user_manual}}},
      {"a lone CR ends no line, a bare LF does", "a\rb\nc\r\n" + heading, false, false, false,
       {{.replaced_line = 2, .replaced_piece = 1, .replaced_held_text = true, .replaced = "c",
         .heading_line = 3, .heading_piece = 1, .heading = heading.substr(0, heading.size() - 2)}}},
      {"nothing after the 0x1A mark counts", "a\r\n\x1A" + heading, false, true, false, {{.kind = 2}}},
      {"utf8: the mark is no part of line 1", "\xEF\xBB\xBF" + utf8_heading + "x\r\n" + utf8_heading, true, false,
       true,
       {{.kind = 0}, {.replaced_line = 2, .replaced_piece = 1, .replaced_held_text = true, .replaced = "x",
                      .heading_line = 3, .heading_piece = 1, .heading = utf8_heading.substr(0, utf8_heading.size() - 2)}},
       true},
      {"utf8: a long first line after the mark", "\xEF\xBB\xBF" + std::string(255, 'y') + utf8_heading, false, false,
       true,
       {{.replaced_line = 1, .replaced_piece = 1, .replaced_held_text = true, .replaced = std::string(255, 'y'),
         .heading_line = 1, .heading_piece = 2, .heading = utf8_heading.substr(0, utf8_heading.size() - 2)}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string& title = c.utf8 ? utf8_manual : user_manual;
    const reference::Listing model = reference::listing(c.input, title, c.first, c.last, c.utf8);
    EXPECT_TRUE(model.breaks == c.breaks) << c.name << ": the model";
    EXPECT_EQ(model.first_line_is_heading, c.first_line_is_heading) << c.name << ": the model";
    test_support::write_file(dir.file("in"), c.input);
    for (std::size_t chunk : {std::size_t{1}, textio::block_size}) {
      SCOPED_TRACE(testing::Message() << c.name << " chunk=" << chunk);
      const Listed listed =
          list_once(dir, title, {.chunk = chunk, .half = textio::min_half_size, .first = c.first, .last = c.last,
                                 .utf8 = c.utf8});
      EXPECT_TRUE(listed.breaks == c.breaks);
      EXPECT_EQ(listed.result.first_line_is_heading, c.first_line_is_heading);
    }
  }
}

// The other rows' titles, looked for in pieces that would be headings of
// theirs and are none of the run's; the index of the first title that the
// first such piece holds, in the copy's pass and the listing's.
TEST(FormFeedPass, TellsTheOtherTitleAHeadingHolds) {
  struct Case {
    const char* name;
    std::string input;
    int other_title;
    bool utf8 = false;
  };
  const std::string beginners = "\x8F\x89\x90S\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";  // 初心者マニュアル
  const Case cases[] = {
      {"none", "a\r\n" + heading, -1},
      {"a later line", "a\r\nMEBU " + readme_title + " 1\r\nb\r\n", 0},
      {"the first line", "ZOLK " + beginners + "\r\nb\r\n", 1},
      {"the first such line, not the first title", "MEBU " + beginners + "\r\nZOLK " + readme_title + "\r\n", 1},
      {"the first title a line holds", "MEBU " + beginners + " " + readme_title + "\r\n", 0},
      {"a heading of the run's title is none", "MEBU " + user_manual + " " + readme_title + "\r\n", -1},
      {"none looked for after a heading of the run's title", heading + "ZOLK " + readme_title + "\r\n", -1},
      {"one before a heading of the run's title", "a\r\nZOLK " + readme_title + "\r\n" + heading, 0},
      {"no prefix", "see " + readme_title + "\r\nmebu " + readme_title + "\r\n", -1},
      {"behind a NUL", std::string("MEBU\0 ", 6) + readme_title + "\r\n", -1},
      {"a later piece of a long line", a_run(255) + "MEBU " + readme_title + "\r\n", 0},
      {"utf8: after a mark", "\xEF\xBB\xBF" "MEBU " + utf8_readme + "\r\nx\r\n", 0, true},
      {"utf8: a later line", "x\r\nZOLK " + utf8_beginners + "\r\n", 1, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string& title = c.utf8 ? utf8_manual : user_manual;
    const std::vector<std::string> others =
        c.utf8 ? std::vector<std::string>{utf8_readme, utf8_beginners} : std::vector<std::string>{readme_title, beginners};
    EXPECT_EQ(reference::result(c.input, title, c.utf8, others).other_title, c.other_title) << c.name << ": the model";
    test_support::write_file(dir.file("in"), c.input);
    for (std::size_t chunk : {std::size_t{1}, textio::block_size}) {
      SCOPED_TRACE(testing::Message() << c.name << " chunk=" << chunk);
      const PassRun run{.chunk = chunk, .half = textio::min_half_size, .utf8 = c.utf8, .others = others};
      EXPECT_EQ(run_pass(dir, title, run).result.other_title, c.other_title);
      EXPECT_EQ(list_once(dir, title, run).result.other_title, c.other_title);
    }
  }
}

// A copy that cannot be written, or a manual that cannot be read, ends the
// pass at once: the host counts the manual's reads, and after the first
// failed write at most the read under way when it failed is made. The
// error stays in the stream for the driver to report.
class PassFaults : public test_support::FaultyHost {
 protected:
  TempDir dir;
  std::size_t reads = 0;

  void SetUp() override {
    FaultyHost::SetUp();
    test_support::write_file(dir.file("in"), manual_generator::manual(2 << 20, 3));
    in = textio::open_for_reading(dir.file("in").c_str());
    out = textio::create_for_writing(dir.file("out").c_str());
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    textio::tune(*in, {.chunk = 4096});
    textio::tune(*out, {.chunk = 4096});
    // Only the manual is read during the pass.
    fail({.call = test_support::Call::read, .applies = [this](const test_support::CallInfo&) {
            ++reads;
            return false;
          }});
  }

  textio::TextStream* in = nullptr;
  textio::TextStream* out = nullptr;
};

TEST_F(PassFaults, FailedWriteEndsThePassAtOnce) {
  std::size_t reads_at_failure = 0;
  fail({.call = test_support::Call::write_gathered, .error = ENOSPC, .applies = [&](const test_support::CallInfo&) {
          if (reads_at_failure == 0) reads_at_failure = reads;
          return true;
        }});
  pagination::run_form_feed_pass(*in, *out, user_manual.c_str(), options::Settings{});
  EXPECT_GT(reads_at_failure, 0u);
  EXPECT_LE(reads, reads_at_failure + 1) << "reads after the copy could not be written";
  EXPECT_TRUE(textio::stream_failed(*out));
  EXPECT_NE(textio::stream_error(*out), 0) << "the error stays for the driver to report";
  heal();
  textio::close_stream(*in);
  EXPECT_FALSE(textio::close_stream(*out));
}

TEST_F(PassFaults, FailedReadEndsThePassAtOnce) {
  fail({.call = test_support::Call::read, .error = EIO, .skip = 3});
  pagination::run_form_feed_pass(*in, *out, user_manual.c_str(), options::Settings{});
  EXPECT_EQ(reads, 4u) << "three reads, then the one that failed";
  EXPECT_TRUE(textio::stream_failed(*in));
  EXPECT_NE(textio::stream_error(*in), 0) << "the error stays for the driver to report";
  heal();
  textio::close_stream(*in);
  textio::close_stream(*out);
}

// A listener that cannot write its listing ends the pass at once: no read
// after its answer, whether it stops at /F's report, a chapter's or /B's.
TEST_F(PassFaults, ListenerThatStopsEndsTheListingAtOnce) {
  struct Stop {
    std::size_t at;  // the report whose answer is false, from 1
    std::size_t heard = 0;
    std::size_t reads_at_stop = 0;
    std::size_t* reads;
  };
  const auto heard = [](void* context, const pagination::BreakReport&) {
    Stop& stop = *static_cast<Stop*>(context);
    if (++stop.heard != stop.at) return true;
    stop.reads_at_stop = *stop.reads;
    return false;
  };
  options::Settings settings;
  settings.form_feed_first = 1;
  settings.form_feed_last = 1;
  textio::close_stream(*out);
  out = nullptr;
  const std::size_t reports = [&] {
    Stop all{.at = 0, .reads = &reads};
    pagination::list_breaks(*in, user_manual.c_str(), settings, {heard, &all});
    return all.heard;
  }();
  ASSERT_GT(reports, 10u);
  for (std::size_t at : {std::size_t{1}, std::size_t{2}, reports / 2, reports}) {
    textio::close_stream(*in);
    in = textio::open_for_reading(dir.file("in").c_str());
    ASSERT_NE(in, nullptr);
    textio::tune(*in, {.chunk = 4096});
    Stop stop{.at = at, .reads = &reads};
    const pagination::PassResult result = pagination::list_breaks(*in, user_manual.c_str(), settings, {heard, &stop});
    SCOPED_TRACE(testing::Message() << "stopped at report " << at << " of " << reports);
    EXPECT_TRUE(result.listener_stopped);
    EXPECT_EQ(stop.heard, at) << "reports after the listener stopped";
    EXPECT_EQ(reads, stop.reads_at_stop) << "reads after the listener stopped";
    EXPECT_EQ(result.replaced, at == reports ? reports - 2 : at - 1);
  }
  textio::close_stream(*in);
}

TEST(IsHeadingLine, LooksOnlyBeforeTheFirstNulAndWithinThePiece) {
  const std::string hidden = std::string("MEBU\0", 5) + user_manual;
  EXPECT_FALSE(pagination::is_heading_line({hidden.data(), hidden.size(), hidden.size()}, user_manual.c_str()));
  const std::string shown = "MEBU" + user_manual + std::string("\0", 1);
  EXPECT_TRUE(pagination::is_heading_line({shown.data(), shown.size(), shown.size()}, user_manual.c_str()));
  // Bytes behind the piece's end are never read as part of it.
  const std::string longer = "MEBU " + user_manual;
  EXPECT_FALSE(pagination::is_heading_line({longer.data(), 3, 3}, ""));
  EXPECT_FALSE(pagination::is_heading_line({longer.data(), 8, 8}, user_manual.c_str()));
  EXPECT_TRUE(pagination::is_heading_line({longer.data(), longer.size(), longer.size()}, user_manual.c_str()));
}

}  // namespace
