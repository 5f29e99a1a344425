#include "pagination/pagination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reference_model.h"
#include "textio/testing.h"
#include "test_support.h"

namespace {

using pagination::compare_characters;
using pagination::count_characters;
using pagination::find_text_position;
using test_support::TempDir;

// Titles of the document table, as Shift_JIS bytes.
const std::string user_manual = "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";  // 利用者マニュアル
const std::string readme_title = "\x82q\x82" "d\x82`\x82" "c\x82l\x82" "d";                // ＲＥＡＤＭＥ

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
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(find_text_position(c.text.c_str(), c.pattern.c_str()), c.position) << c.name;
  }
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
};

const std::string heading = "MEBU " + user_manual + " 1\r\n";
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
    {"nul in a held piece is written", std::string("a\0b\r\n", 5) + "c\r\n", std::string("a\0b\r\n", 5) + "c\r\n"},
    {"nul in a replaced piece goes with it", std::string("a\0b\r\n", 5) + heading, "\f\r\n" + heading},
    {"nul before the title hides it", "a\r\n" + std::string("MEBU\0", 5) + user_manual + "\r\n",
     "a\r\n" + std::string("MEBU\0", 5) + user_manual + "\r\n"},
    {"nul after the title", "a\r\n" + std::string("MEBU ") + user_manual + std::string("\0z\r\n", 4),
     "\f\r\nMEBU " + user_manual + std::string("\0z\r\n", 4)},
};

// How a test runs the pass over dir/in into dir/out: the read and write
// sizes, the input's buffer half, whether the wide line search may be used,
// and the two form-feed switches.
struct PassRun {
  std::size_t chunk = textio::block_size;
  std::size_t half = textio::block_size;
  std::size_t out_chunk = textio::block_size;
  bool wide = true;
  bool first = false;
  bool last = false;
};

// The copy, and whether both streams closed without a failure.
struct PassCopy {
  std::string bytes;
  bool closed = false;
};

PassCopy run_pass(const TempDir& dir, const std::string& title, const PassRun& run) {
  textio::TextStream* in = textio::open_for_reading(dir.file("in").c_str());
  textio::TextStream* out = textio::create_for_writing(dir.file("out").c_str());
  if (in == nullptr || out == nullptr) {
    ADD_FAILURE() << "cannot open the streams";
    return {};
  }
  textio::tune(*in, {.chunk = run.chunk, .half_size = run.half, .wide_search = run.wide});
  textio::tune(*out, {.chunk = run.out_chunk});
  options::Settings settings;
  settings.form_feed_first = run.first;
  settings.form_feed_last = run.last;
  const std::size_t replaced = pagination::run_form_feed_pass(*in, *out, title.c_str(), settings);
  const bool in_closed = textio::close_stream(*in);
  const bool out_closed = textio::close_stream(*out);
  // The same file is passed at many read sizes: its count is worked out once.
  static std::string counted_file, counted_title;
  static std::size_t expected_replaced = 0;
  const std::string file = test_support::read_file(dir.file("in"));
  if (file != counted_file || title != counted_title) {
    counted_file = file;
    counted_title = title;
    expected_replaced = reference::replaced(file, title);
  }
  EXPECT_EQ(replaced, expected_replaced) << "pieces replaced";
  return {test_support::read_file(dir.file("out")), in_closed && out_closed};
}

TEST(FormFeedPass, WritesTheCopyThePassPromises) {
  TempDir dir;
  for (const PassCase& c : pass_cases) {
    test_support::write_file(dir.file("in"), c.input);
    EXPECT_EQ(reference::pass(c.input, c.title, c.form_feed_first, c.form_feed_last), c.output) << c.name;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{256}, textio::block_size}) {
      for (std::size_t half : {textio::min_half_size, textio::block_size}) {
        SCOPED_TRACE(testing::Message() << c.name << " chunk=" << chunk << " half=" << half);
        const PassCopy copy = run_pass(dir, c.title,
                                       {.chunk = chunk,
                                        .half = half,
                                        .out_chunk = chunk,
                                        .wide = chunk != 3,  // the narrow search too
                                        .first = c.form_feed_first,
                                        .last = c.form_feed_last});
        EXPECT_TRUE(copy.closed);
        EXPECT_EQ(copy.bytes, c.output);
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
};

std::string plain_lines_to(std::string file, std::size_t at) {
  for (std::size_t n = 0; at - file.size() > 100; ++n) file += std::string(30 + n % 23, 'p') + "\r\n";
  return file + std::string(at - file.size() - 2, 'q') + "\r\n";
}

TEST(FormFeedPass, ExactAtEveryReadEdgeForEveryEvent) {
  const std::string title_line = user_manual + " 1\r\n";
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
  };
  TempDir dir;
  for (std::size_t half : {textio::min_half_size, std::size_t{1000}, textio::block_size}) {
    const bool whole = half == textio::block_size;
    for (const EdgeEvent& event : events) {
      for (long shift = -2; shift <= 2; ++shift) {
        const std::size_t edge = 3 * half;
        std::string file = plain_lines_to("", static_cast<std::size_t>(static_cast<long>(edge) + shift) - event.key);
        file += event.text;
        file = plain_lines_to(file, file.size() + 2 * half) + "\r\nMEBU " + title_line + "end\r\n";
        test_support::write_file(dir.file("in"), file);
        const std::string expected = reference::pass(file, user_manual, false, true);
        const std::vector<std::size_t> chunks =
            whole ? std::vector<std::size_t>{4093, textio::block_size} : std::vector<std::size_t>{1, 2, 3, textio::block_size};
        for (std::size_t run = 0; run < 2 * chunks.size(); ++run) {
          const std::size_t chunk = chunks[run / 2];
          const bool wide = run % 2 == 0;
          SCOPED_TRACE(testing::Message() << event.name << " half=" << half << " shift=" << shift
                                          << " chunk=" << chunk << " wide=" << wide);
          const PassCopy copy = run_pass(
              dir, user_manual,
              {.chunk = chunk, .half = half, .out_chunk = chunk == 1 ? 7 : textio::block_size, .wide = wide, .last = true});
          EXPECT_TRUE(copy.closed);
          ASSERT_TRUE(copy.bytes == expected) << "the copy differs";
        }
      }
    }
  }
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
