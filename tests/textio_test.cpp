#include "textio/textio.h"

#include "textio/testing.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "faulty_host.h"
#include "reference_model.h"
#include "test_support.h"

namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;

// System read sizes at which every case runs: tiny ones put a block edge
// after nearly every byte, the rest sit around the piece window.
constexpr std::size_t read_chunks[] = {1, 2, 3, 7, 255, 256, 257, 512, textio::block_size};

// The line searches a case runs with: the one with 32-byte loads, on data
// that its stream scanned as it read it (which cuts the mark there while
// the data holds no byte above 0x7F) and on data it did not; and the
// ordinary one. The wide ones only where the processor has the loads.
enum class Search { wide, wide_unscanned, narrow };
constexpr Search all_searches[] = {Search::wide, Search::wide_unscanned, Search::narrow};

const char* search_name(Search search) {
  return search == Search::wide ? "wide" : search == Search::wide_unscanned ? "wide, unscanned" : "narrow";
}

// A reading stream on `path` with its block edges and search set as a case
// asks.
textio::TextStream* open_reading(const std::string& path, std::size_t chunk, std::size_t half = textio::block_size,
                                 Search search = Search::wide) {
  textio::TextStream* s = textio::open_for_reading(path.c_str());
  if (s == nullptr) throw std::runtime_error("cannot open " + path);
  textio::tune(*s, {.chunk = chunk,
                    .half_size = half,
                    .wide_search = search != Search::narrow,
                    .scan_reads = search == Search::wide});
  return s;
}

std::vector<std::string> read_pieces(const std::string& path, std::size_t chunk) {
  textio::TextStream* s = open_reading(path, chunk);
  std::vector<std::string> pieces;
  textio::LinePiece piece;
  while (textio::read_line(*s, piece)) {
    EXPECT_EQ(piece.text[piece.length], '\0');
    pieces.emplace_back(piece.text.data(), piece.length);
  }
  EXPECT_TRUE(textio::close_stream(*s));
  return pieces;
}

struct ReadCase {
  const char* name;
  std::string file;
  std::vector<std::string> pieces;
};

const std::string x254(254, 'x');
const std::string x255(255, 'x');

const ReadCase read_cases[] = {
    {"crlf lines", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
    {"lf lines", "ab\ncd\n", {"ab\n", "cd\n"}},
    {"lone cr inside", "ab\rcd\n", {"ab\rcd\n"}},
    {"cr cr lf", "ab\r\r\n", {"ab\r\n"}},
    {"cr last byte", "ab\r", {"ab\r"}},
    {"mark ends data", "ab\x1A" "cd\r\n", {"ab"}},
    {"cr before mark", "ab\r\x1A\n", {"ab\r"}},
    {"empty", "", {}},
    {"mark first", "\x1A" "ab\r\n", {}},
    {"no final line end", "ab\r\ncd", {"ab\n", "cd"}},
    {"254 and crlf", x254 + "\r\n", {x254 + "\n"}},
    {"255 and crlf", x255 + "\r\n", {x255, "\n"}},
    {"255 and lf", x255 + "\n", {x255, "\n"}},
    {"600 and crlf", std::string(600, 'y') + "\r\n",
     {std::string(255, 'y'), std::string(255, 'y'), std::string(90, 'y') + "\n"}},
    {"nul bytes kept", std::string("a\0b\r\n", 5), {std::string("a\0b\n", 4)}},
    {"shift_jis untouched", "\x83\x41\x95\x5C\r\n", {"\x83\x41\x95\x5C\n"}},
};

TEST(ReadLine, TranslatesLineEndsAndCutsPieces) {
  TempDir dir;
  for (const ReadCase& c : read_cases) {
    write_file(dir.file("in"), c.file);
    EXPECT_EQ(reference::pieces(c.file), c.pieces) << c.name;
    for (std::size_t chunk : read_chunks) {
      SCOPED_TRACE(testing::Message() << c.name << " chunk=" << chunk);
      EXPECT_EQ(read_pieces(dir.file("in"), chunk), c.pieces);
    }
  }
}

// A CR that is the last byte of one system read: the next read decides.
TEST(ReadLine, CrAtBlockEdgeIsJudgedByTheNextByte) {
  TempDir dir;
  for (std::size_t chunk : {std::size_t{4}, std::size_t{100}, std::size_t{512}, textio::block_size}) {
    for (std::size_t shift = 0; shift < 3; ++shift) {
      // Lines of 80 bytes put CRs at many offsets around each block edge.
      std::string file;
      while (file.size() < chunk * 3 + 600) file += std::string(78, 'a') + "\r\n";
      std::string lone = file;
      lone[chunk - 1 - shift] = '\r';
      lone[chunk - shift] = 'q';
      std::string pair = file;
      pair[chunk - 1 - shift] = '\r';
      pair[chunk - shift] = '\n';
      for (const std::string& f : {file, lone, pair}) {
        SCOPED_TRACE(testing::Message() << "chunk=" << chunk << " shift=" << shift);
        write_file(dir.file("in"), f);
        EXPECT_EQ(read_pieces(dir.file("in"), chunk), reference::pieces(f));
      }
    }
  }
}

// The end-of-file mark as the first or the last byte of a system read, and
// pieces that run across the edge, at tiny reads and at full blocks.
TEST(ReadLine, MarkAndPiecesAtBlockEdges) {
  TempDir dir;
  for (std::size_t chunk : {std::size_t{5}, std::size_t{300}, textio::block_size}) {
    std::string file;
    while (file.size() < chunk * 3 + 600) file += std::string(200, 'p') + "\r\n";
    for (std::size_t at : {chunk - 1, chunk, 2 * chunk - 1, 2 * chunk}) {
      SCOPED_TRACE(testing::Message() << "chunk=" << chunk << " mark at " << at);
      std::string f = file;
      f[at] = '\x1A';
      write_file(dir.file("in"), f);
      EXPECT_EQ(read_pieces(dir.file("in"), chunk), reference::pieces(f));
    }
  }
}

// Files dense in CR, LF, 0x1A and NUL, read at every chunk size, against the
// plain model above.
TEST(ReadLine, MatchesTheReferenceOnDenseRandomFiles) {
  TempDir dir;
  std::mt19937 random(12345);
  const char alphabet[] = {'\r', '\n', 'a', '\x83', '\0', '\r', '\n', 'b'};
  for (int round = 0; round < 40; ++round) {
    std::string file(random() % 3000, 'z');
    const bool long_lines = round % 4 == 0;
    for (char& c : file) {
      if (!long_lines || random() % 300 == 0) c = alphabet[random() % sizeof alphabet];
    }
    if (round % 5 == 0 && !file.empty()) file[random() % file.size()] = '\x1A';
    write_file(dir.file("in"), file);
    for (std::size_t chunk : read_chunks) {
      SCOPED_TRACE(testing::Message() << "round=" << round << " chunk=" << chunk);
      EXPECT_EQ(read_pieces(dir.file("in"), chunk), reference::pieces(file));
    }
  }
}

// Small buffer halves, so that the buffer turns every few pieces; a whole
// block, where the turn comes once per 256 KiB.
constexpr std::size_t small_halves[] = {textio::min_half_size, textio::min_half_size + 1, 300, 512, 1000};

// Long lines of every raw length from 250 to 258 end at, just before and just
// after each half's end. Every view the stream hands out must keep its bytes
// for as long as the stream promises, through the next read: after it, the
// view still shows what it showed when it was handed out.
TEST(ReadPiece, ViewsKeepTheirBytesAcrossTurns) {
  TempDir dir;
  std::vector<std::size_t> halves(std::begin(small_halves), std::end(small_halves));
  halves.push_back(textio::block_size);
  for (std::size_t half : halves) {
    for (std::size_t line = 250; line <= 258; ++line) {
      for (long shift : {-1L, 0L, 1L}) {
        const std::string file = test_support::lines_at_half_ends(half, line, shift, half == textio::block_size ? 2 : 6);
        write_file(dir.file("in"), file);
        const std::vector<std::string> expected = reference::pieces(file);
        const bool whole = half == textio::block_size;
        for (std::size_t chunk : {whole ? std::size_t{4093} : std::size_t{1}, std::size_t{7}, textio::block_size}) {
          if (whole && chunk == 7) continue;
          SCOPED_TRACE(testing::Message() << "half=" << half << " line=" << line << " shift=" << shift
                                          << " chunk=" << chunk);
          textio::TextStream* s = open_reading(dir.file("in"), chunk, half);
          // The view of the read before, and a copy of its bytes taken when
          // it was handed out.
          textio::PieceView before;
          std::string before_bytes;
          std::size_t count = 0;
          textio::PieceView view;
          for (;;) {
            const bool read = textio::read_piece(*s, view);
            if (count > 0) {
              ASSERT_EQ(std::string(before.text, before.file_length), before_bytes)
                  << "piece " << count - 1 << " lost its bytes at the next read";
            }
            if (!read) break;
            ASSERT_LT(count, expected.size());
            char text[textio::piece_capacity];
            textio::copy_translated(view, text);
            ASSERT_EQ(std::string(text, view.length), expected[count++]);
            before = view;
            before_bytes.assign(view.text, view.file_length);
          }
          EXPECT_EQ(count, expected.size());
          EXPECT_TRUE(textio::close_stream(*s));
        }
      }
    }
  }
}

// Rows of plain lines taken between pieces from `file`, at `path`, with the
// search and sizes given: the lines of each row, and the pieces read between
// the rows, are the pieces of the file, and every line of a row is a piece of
// its own ending in CR LF that starts with no stop byte; and no row stops in
// front of a line that could have joined it, one that waits whole in the
// buffer and is such a line.
void check_rows(const std::string& path, const std::string& file, std::size_t chunk, std::size_t half,
                Search search, const textio::LineStops& stops) {
  const std::string data = file.substr(0, file.find('\x1A'));  // what the stream gives of it
  textio::TextStream* s = open_reading(path, chunk, half, search);
  std::vector<std::string> pieces;
  textio::PieceView piece;
  bool at_line_start = true;
  std::size_t taken = 0;  // file bytes handed out so far
  // Whether the line at `taken` waits whole in the buffer and could
  // be one of a row.
  const auto could_join = [&] {
    const std::size_t lf = data.find('\n', taken);
    if (lf == std::string::npos || lf + 1 - taken > textio::waiting(*s)) return false;
    return lf > taken && data[lf - 1] == '\r' && lf - taken <= textio::piece_limit &&
           data[taken] != stops[0] && data[taken] != stops[1];
  };
  for (;;) {
    textio::PlainLines lines;
    const bool row = at_line_start && textio::take_plain_lines(*s, stops, lines);
    if (row) taken += lines.length + lines.last.file_length;
    if (at_line_start) {
      EXPECT_FALSE(could_join()) << "a row stopped before a plain line at " << taken;
    }
    if (row) {
      std::string row(lines.text, lines.length);
      row.append(lines.last.text, lines.last.file_length);
      for (std::size_t from = 0; from < row.size();) {
        const std::size_t lf = row.find('\n', from);
        const std::string line = row.substr(from, lf + 1 - from);
        EXPECT_TRUE(line.size() >= 2 && line.size() <= 256 && line[line.size() - 2] == '\r') << line;
        EXPECT_TRUE(line[0] != stops[0] && line[0] != stops[1]) << line;
        pieces.push_back(line.substr(0, line.size() - 2) + "\n");
        from = lf + 1;
      }
      EXPECT_EQ(lines.last.length + 1, lines.last.file_length);
      // The last line stands apart: the rows' lines end before it, and it holds one LF.
      EXPECT_TRUE(lines.length == 0 || lines.text[lines.length - 1] == '\n');
      EXPECT_EQ(std::string(lines.last.text, lines.last.file_length).find('\n'), lines.last.length);
    }
    if (!textio::read_piece(*s, piece)) break;
    taken += piece.file_length;
    char text[textio::piece_capacity];
    textio::copy_translated(piece, text);
    pieces.emplace_back(text, piece.length);
    at_line_start = textio::ends_line(piece);
  }
  EXPECT_TRUE(textio::close_stream(*s));
  ASSERT_EQ(pieces, reference::pieces(file));
}

// Rows of plain lines taken between pieces, with both line searches, from
// files of short CR LF lines among bare LFs, long lines, lines that start
// with a stop byte and a mark, as `check_rows` checks them. The last rounds
// put the rare lines far apart, so that rows run over many whole steps and
// across the buffer's halves.
TEST(TakePlainLines, RowsAndPiecesTogetherAreThePieces) {
  TempDir dir;
  std::mt19937 random(99);
  const textio::LineStops stops = {'M', 'Z'};
  for (int round = 0; round < 64; ++round) {
    const bool far_apart = round >= 60;
    std::string file;
    while (file.size() < (far_apart ? 30000u : 5000u)) {
      const int kind = static_cast<int>(random() % (far_apart ? 600 : 30));
      std::string line(kind == 0 ? 250 + random() % 20 : random() % 70, 'a');
      if (kind == 1 || kind == 2) line.insert(0, kind == 1 ? "M" : "Z");
      file += line + (kind == 3 ? "\n" : "\r\n");
      if (round % 10 == 0 && random() % 200 == 0) file += "\x1A";
    }
    write_file(dir.file("in"), file);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{257}, textio::block_size}) {
      for (std::size_t half : {textio::min_half_size, std::size_t{1000}, textio::block_size}) {
        for (Search search : all_searches) {
          SCOPED_TRACE(testing::Message() << "round=" << round << " chunk=" << chunk << " half=" << half
                                          << " search=" << search_name(search));
          check_rows(dir.file("in"), file, chunk, half, search, stops);
        }
      }
    }
  }
}

// Lines of 100 to 270 bytes, so that many 128-byte blocks hold no LF, moved
// across the blocks a byte at a time: alone, in twos and threes, with a
// heading after them and in the second piece of a line longer than a piece,
// a bare LF after them, and at the end of the data. A block without an LF
// passes only where the line through it stays within a piece.
TEST(TakePlainLines, LongLinesAcrossTheBlocks) {
  TempDir dir;
  const textio::LineStops stops = {'M', 'Z'};
  const auto line = [](std::size_t bytes, char first = 'a') {  // `bytes` with its CR LF
    std::string text(bytes - 2, 'a');
    text[0] = first;
    return text + "\r\n";
  };
  for (std::size_t length : {100, 127, 128, 129, 130, 190, 200, 254, 255, 256, 257, 258, 270}) {
    std::string lines = line(length) + line(length) + "ab\r\n" + line(length) + line(length) + line(length) +
                        line(12, 'M') + line(length) + "ab\r\n";
    std::string second_piece = line(300);
    second_piece[255] = 'M';
    lines += second_piece + line(length) + line(length) + "cd\n" + line(length) + line(length, 'Z') + line(length);
    for (std::size_t shift = 0; shift < 128; ++shift) {
      const std::string file = std::string(shift, 's') + "\r\n" + lines + lines + line(length);
      write_file(dir.file("in"), file);
      for (std::size_t half : {textio::min_half_size, std::size_t{1000}, textio::block_size}) {
        for (Search search : all_searches) {
          SCOPED_TRACE(testing::Message() << "length=" << length << " shift=" << shift << " half=" << half
                                          << " search=" << search_name(search));
          check_rows(dir.file("in"), file, textio::block_size, half, search, stops);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// Rows of whole lines counted as the search finds them, between pieces, as
// the listing takes them: the lines of each row (CR LF or an LF alone) and
// the pieces between the rows are the pieces of the file, the count is that
// of the row's lines but its last, and the last is one piece, the very one
// `read_piece` gives; no row stops in front of a line of one piece that
// waits whole in the buffer and starts with no stop byte.
void check_counted_rows(const std::string& path, const std::string& file, std::size_t chunk, std::size_t half,
                        Search search, const textio::LineStops& stops) {
  const std::string data = file.substr(0, file.find('\x1A'));
  const std::vector<std::string> expected = reference::pieces(file);
  textio::TextStream* s = open_reading(path, chunk, half, search);
  std::vector<std::string> pieces;
  textio::PieceView piece;
  bool at_line_start = true;
  std::size_t taken = 0;
  const auto one_piece_waits = [&] {
    const std::size_t lf = data.find('\n', taken);
    if (lf == std::string::npos || lf + 1 - taken > textio::waiting(*s)) return false;
    const std::size_t translated = lf + 1 - taken - (lf > taken && data[lf - 1] == '\r');
    return translated <= textio::piece_limit && data[taken] != stops[0] && data[taken] != stops[1];
  };
  for (;;) {
    textio::PlainLines lines;
    std::size_t counted = 99999;
    const bool row = at_line_start && textio::take_counted_lines(*s, stops, lines, counted);
    if (row) taken += lines.length + lines.last.file_length;
    if (at_line_start) {
      EXPECT_FALSE(one_piece_waits()) << "a row stopped before a line of one piece at " << taken;
    }
    if (row) {
      const std::string before(lines.text, lines.length);
      EXPECT_EQ(counted, static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')));
      EXPECT_TRUE(lines.length == 0 || lines.text[lines.length - 1] == '\n');
      // The row's lines as `read_piece` cuts them, then its last line, which
      // goes as it is handed out.
      for (const std::string& p : reference::pieces(before)) pieces.push_back(p);
      char text[textio::piece_capacity];
      ASSERT_LE(lines.last.length, textio::piece_limit);
      textio::copy_translated(lines.last, text);
      EXPECT_TRUE(textio::ends_line(lines.last));
      EXPECT_EQ(std::string(lines.last.text, lines.last.file_length).find('\n'), lines.last.file_length - 1);
      pieces.emplace_back(text, lines.last.length);
      for (std::size_t from = 0; from < before.size();) {
        EXPECT_TRUE(before[from] != stops[0] && before[from] != stops[1]) << "a line of a row at " << from;
        from = before.find('\n', from) + 1;
      }
      EXPECT_TRUE(lines.last.text[0] != stops[0] && lines.last.text[0] != stops[1]);
    }
    if (!textio::read_piece(*s, piece)) break;
    taken += piece.file_length;
    char text[textio::piece_capacity];
    textio::copy_translated(piece, text);
    pieces.emplace_back(text, piece.length);
    at_line_start = textio::ends_line(piece);
  }
  EXPECT_TRUE(textio::close_stream(*s));
  ASSERT_EQ(pieces, expected);
}

// Counted rows from lines that end in CR LF or an LF alone, of every length
// around a piece's, lines that start with a stop byte, and a mark, at the
// smallest halves and a whole block, with both searches; the last rounds put
// the stops far apart, so that rows run over many blocks and their counts
// over many sums.
TEST(TakeCountedLines, RowsCountTheirLinesAndEndInOnePiece) {
  TempDir dir;
  std::mt19937 random(7);
  const textio::LineStops stops = {'M', 'Z'};
  for (int round = 0; round < 48; ++round) {
    const bool far_apart = round >= 40;
    std::string file;
    while (file.size() < (far_apart ? 40000u : 5000u)) {
      const int kind = static_cast<int>(random() % (far_apart ? 900 : 30));
      std::string line(kind == 0 ? 250 + random() % 10 : random() % 70, 'a');
      if (kind == 1 || kind == 2) line.insert(0, kind == 1 ? "M" : "Z");
      file += line + (kind == 3 || kind == 0 || random() % 4 == 0 ? "\n" : "\r\n");
      if (round % 8 == 0 && random() % 300 == 0) file += "\x1A";
    }
    write_file(dir.file("in"), file);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{257}, textio::block_size}) {
      for (std::size_t half : {textio::min_half_size, textio::min_half_size + 1, textio::block_size}) {
        for (Search search : all_searches) {
          SCOPED_TRACE(testing::Message() << "round=" << round << " chunk=" << chunk << " half=" << half
                                          << " search=" << search_name(search));
          check_counted_rows(dir.file("in"), file, chunk, half, search, stops);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// A line of a piece's bytes and an LF alone, which is two pieces, moved
// across the blocks behind lines that pass them, before a stop line, before
// more lines and at the end of the data: a row holds it only where more of
// its lines follow it.
TEST(TakeCountedLines, ALineOfTwoPiecesNeverEndsARow) {
  TempDir dir;
  const textio::LineStops stops = {'M', 'Z'};
  const std::string two_pieces = std::string(textio::piece_limit, 'b') + "\n";
  for (const std::string after : {"Mab\r\n", "ab\r\ncd\n", "Zab\ncd\r\n", ""}) {
    for (std::size_t shift = 0; shift < 130; ++shift) {
      std::string file = std::string(shift, 's') + "\r\n";
      for (int i = 0; i < 6; ++i) file += std::string(40, 'a') + (i % 2 == 0 ? "\r\n" : "\n");
      file += two_pieces + after + std::string(30, 'c') + "\r\n" + two_pieces + after;
      write_file(dir.file("in"), file);
      for (std::size_t half : {textio::min_half_size, textio::block_size}) {
        for (Search search : all_searches) {
          SCOPED_TRACE(testing::Message() << "after=" << after << " shift=" << shift << " half=" << half
                                          << " search=" << search_name(search));
          check_counted_rows(dir.file("in"), file, textio::block_size, half, search, stops);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// An end-of-file mark moved across the blocks of a row of plain lines, for
// both searches, ordinary and counted: the data ends right at it, whichever
// compare comes upon it first.
// A first line with a byte above 0x7F (あ in Shift_JIS) ends the wide
// stream's scan of its reads in the read that brings the mark too, which
// then leaves the mark to the line search.
TEST(TakePlainLines, AMarkInARowEndsTheDataAtIt) {
  TempDir dir;
  const textio::LineStops stops = {'M', 'Z'};
  std::string lines;
  while (lines.size() < 2000) lines += std::string(lines.size() % 90, 'a') + "\r\n";
  for (const char* first_line : {"x\r\n", "\x82\xA0\r\n"}) {
    for (std::size_t at = 300; at < 300 + 2 * 128 + 2; ++at) {
      std::string file = first_line + lines;
      file.insert(at, "\x1A");
      write_file(dir.file("in"), file);
      for (std::size_t half : {textio::min_half_size, textio::block_size}) {
        for (Search search : all_searches) {
          SCOPED_TRACE(testing::Message() << "first line " << first_line << " mark at " << at << " half=" << half
                                          << " search=" << search_name(search));
          check_rows(dir.file("in"), file, textio::block_size, half, search, stops);
          check_counted_rows(dir.file("in"), file, textio::block_size, half, search, stops);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// The wide stream's scan of its reads: up to the first byte above 0x7F, at
// every place within a read and its 2 KiB stretches and 32-byte loads, the
// bytes are known to hold none, and a mark there ends the data at it, as
// without the scan; past such a byte it knows no more. The others know none.
TEST(ScanOfReads, KnowsTheBytesBeforeTheFirstAbove0x7F) {
  TempDir dir;
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{2047},
                                  std::size_t{2048}, std::size_t{2049}, std::size_t{4096 + 33}, textio::block_size}) {
    std::vector<std::size_t> places = {0, 1, 31, 32, 33, 64, 2047, 2048, 2049, 4095, 4096, 4096 + 64 + 31};
    for (const std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      places.insert(places.end(), {chunk + shift - 1, 3 * chunk + shift + 5});
    }
    if (chunk > 1) places.push_back(70001);
    for (const std::size_t at : places) {
      for (const char byte : {'\x1A', '\x80', '\xFF', '\0'}) {
        std::string file;
        while (file.size() < at + 300) file += std::string(file.size() % 97, 'a') + "\r\n";
        if (byte != '\0') file[at] = byte;
        file += "\xE3\x81\x82\r\n";  // a byte above 0x7F after all, unless a mark came first
        write_file(dir.file("in"), file);
        for (const Search search : all_searches) {
          SCOPED_TRACE(testing::Message() << "chunk=" << chunk << " byte " << int(static_cast<unsigned char>(byte))
                                          << " at " << at << " search=" << search_name(search));
          textio::TextStream* s = open_reading(dir.file("in"), chunk, textio::block_size, search);
          const bool scanned = search == Search::wide && textio::searches_wide(*s);
          std::vector<std::string> pieces;
          textio::PieceView piece;
          while (textio::read_piece(*s, piece)) {
            char text[textio::piece_capacity];
            textio::copy_translated(piece, text);
            pieces.emplace_back(text, piece.length);
          }
          const std::size_t first = byte == '\0' ? file.size() - 5 : at;
          EXPECT_EQ(textio::known_ascii_bytes(*s), scanned ? first : 0);
          EXPECT_TRUE(textio::close_stream(*s));
          ASSERT_EQ(pieces, reference::pieces(file));
        }
      }
    }
  }
}

TEST(ReadLine, LeavesThePieceUntouchedWhenNothingComes) {
  TempDir dir;
  for (const std::string file : {"", "\x1A", "ab\r\n"}) {
    write_file(dir.file("in"), file);
    textio::TextStream* s = textio::open_for_reading(dir.file("in").c_str());
    ASSERT_NE(s, nullptr);
    textio::LinePiece piece;
    piece.text.fill('#');
    piece.length = 77;
    while (textio::read_line(*s, piece)) {
    }
    auto before = piece;
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(textio::read_line(*s, piece));
      EXPECT_EQ(piece.text, before.text);
      EXPECT_EQ(piece.length, before.length);
    }
    if (file.size() < 2) {
      EXPECT_EQ(piece.text[0], '#') << "nothing was ever stored";
    }
    EXPECT_FALSE(textio::stream_failed(*s));
    textio::close_stream(*s);
  }
}

struct WriteCase {
  const char* name;
  std::vector<std::string> texts;
  std::string file;
  bool by_length = false;  // written with write_bytes, NUL bytes and all; else with write_text
};

const WriteCase write_cases[] = {
    {"lf becomes crlf", {"ab\n"}, "ab\r\n"},
    {"crlf becomes cr cr lf", {"ab\r\n"}, "ab\r\r\n"},
    {"lone cr stays", {"a\rb"}, "a\rb"},
    {"form-feed line", {"\f\n"}, "\f\r\n"},
    {"form-feed text", {"\f"}, "\f"},
    {"empty text writes nothing", {"", "", ""}, ""},
    {"mark written like any byte", {"a\x1A\n"}, "a\x1A\r\n"},
    {"no line end added at the end", {"a\n", "b"}, "a\r\nb"},
    {"many lines in one text", {"\n\nx\n\n"}, "\r\n\r\nx\r\n\r\n"},
    {"shift_jis untouched", {"\x95\x5C\x83\x41\n"}, "\x95\x5C\x83\x41\r\n"},
    {"text ends at its first nul", {std::string("a\0b\n", 4)}, "a"},
    {"bytes by length, nul included", {std::string("a\0b\n", 4)}, std::string("a\0b\r\n", 5), true},
};

TEST(WriteText, TranslatesLineFeedsAndAddsNothing) {
  TempDir dir;
  for (const WriteCase& c : write_cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, textio::block_size}) {
      SCOPED_TRACE(testing::Message() << c.name << " chunk=" << chunk);
      textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
      ASSERT_NE(s, nullptr);
      textio::tune(*s, {.chunk = chunk});
      for (const std::string& t : c.texts) {
        EXPECT_TRUE(c.by_length ? textio::write_bytes(*s, t.data(), t.size()) : textio::write_text(*s, t.c_str()));
      }
      EXPECT_TRUE(textio::close_stream(*s));
      EXPECT_EQ(read_file(dir.file("out")), c.file);
    }
  }
}

// Reading back with pieces and writing each unchanged keeps the file, up to
// its mark, with a CR before every LF that had none.
TEST(CopyProperty, PiecesWrittenBackGiveTheFileWithCrLf) {
  TempDir dir;
  const std::string file = "a\r\nb\nc\r\r\nd\re" + std::string(700, 'f') + "\n\x1Atail\r\n";
  write_file(dir.file("in"), file);
  textio::TextStream* in = textio::open_for_reading(dir.file("in").c_str());
  textio::TextStream* out = textio::create_for_writing(dir.file("out").c_str());
  ASSERT_TRUE(in && out);
  textio::LinePiece piece;
  while (textio::read_line(*in, piece)) textio::write_bytes(*out, piece.text.data(), piece.length);
  EXPECT_TRUE(textio::close_stream(*in));
  EXPECT_TRUE(textio::close_stream(*out));
  EXPECT_EQ(read_file(dir.file("out")),
            "a\r\nb\r\nc\r\r\nd\re" + std::string(700, 'f') + "\r\n");
}

TEST(OpenForReading, GivesNothingForMissingFilesAndDirectories) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  for (const std::string& path : {dir.file("missing"), dir.file("nodir/missing"), dir.file("sub")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(textio::open_for_reading(path.c_str()), nullptr);
  }
  EXPECT_FALSE(test_support::exists(dir.file("missing")));
  EXPECT_FALSE(test_support::exists(dir.file("nodir")));
}

// All the translated bytes a stream gives, read piece by piece.
std::string read_all(textio::TextStream& s) {
  std::string all;
  textio::LinePiece piece;
  while (textio::read_line(s, piece)) all.append(piece.text.data(), piece.length);
  return all;
}

// A regular file's halves follow its size at the open, on both sides of
// each size where the choice changes, and it is read exactly whatever they
// are: lines of every length up to a piece and beyond, then a sparse tail
// of NUL bytes up to the size.
TEST(OpenForReading, HalvesFollowTheFilesSize) {
  TempDir dir;
  std::string head;
  for (std::size_t n = 0; head.size() < 300000; n = (n + 37) % 300) head += std::string(n, 'a') + (n % 3 ? "\r\n" : "\n");
  struct Row {
    long long size;
    std::size_t half;
  };
  const Row rows[] = {{0, 16 * 1024},
                      {100 * 1024, 16 * 1024},
                      {textio::tiny_file_limit, 16 * 1024},
                      {textio::tiny_file_limit + 1, 64 * 1024},
                      {textio::small_file_limit, 64 * 1024},
                      {textio::small_file_limit + 1, 128 * 1024},
                      {textio::middle_file_limit, 128 * 1024},
                      {textio::middle_file_limit + 1, textio::block_size}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "size=" << row.size);
    const std::string text = head.substr(0, static_cast<std::size_t>(std::min<long long>(row.size, head.size())));
    write_file(dir.file("in"), text);
    std::filesystem::resize_file(dir.file("in"), static_cast<std::uintmax_t>(row.size));
    textio::TextStream* s = textio::open_for_reading(dir.file("in").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->half_size, row.half);
    const std::string all = read_all(*s);
    EXPECT_TRUE(textio::close_stream(*s));
    ASSERT_EQ(all.size(), reference::translated(text).size() + (row.size - text.size()));
    EXPECT_EQ(all.substr(0, all.size() - (row.size - text.size())), reference::translated(text));
    EXPECT_EQ(all.find_first_not_of('\0', all.size() - (row.size - text.size())), std::string::npos);
  }
}

#if !defined(_WIN32)
// A stream on what is no regular file keeps the whole halves.
TEST(OpenForReading, AdoptedDescriptorsKeepWholeHalves) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  textio::TextStream* s = textio::adopt_for_reading(ends[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->half_size, textio::block_size);
  ::close(ends[1]);
  EXPECT_TRUE(textio::close_stream(*s));
}
#endif

// Halves chosen for a small file, which is then appended to, right after
// the open and after the first pieces, by many times the halves. The stream reads it to its
// end as it is then, in more turns.
TEST(OpenForReading, AFileThatGrowsAfterTheOpenIsReadToItsEnd) {
  TempDir dir;
  std::string start;
  for (int i = 0; start.size() < 70000; ++i) start += std::string(static_cast<std::size_t>(i % 260), 'b') + "\r\n";
  std::string more;
  for (int i = 0; more.size() < 600000; ++i) more += std::string(static_cast<std::size_t>(i % 290), 'c') + "\r\n";
  for (bool after_first_pieces : {false, true}) {
    SCOPED_TRACE(after_first_pieces ? "after the first pieces" : "at the open");
    write_file(dir.file("in"), start);
    textio::TextStream* s = textio::open_for_reading(dir.file("in").c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->half_size, 16 * 1024u);
    std::string all;
    textio::LinePiece piece;
    if (after_first_pieces) {
      for (int i = 0; i < 3 && textio::read_line(*s, piece); ++i) all.append(piece.text.data(), piece.length);
    }
    {
      std::ofstream out(dir.file("in"), std::ios::binary | std::ios::app);
      out << more;
    }
    all += read_all(*s);
    EXPECT_TRUE(textio::close_stream(*s));
    EXPECT_EQ(all, reference::translated(start + more));
  }
}

TEST(CreateForWriting, EmptiesAnExistingFile) {
  TempDir dir;
  write_file(dir.file("out"), "old contents");
  textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(textio::close_stream(*s));
  EXPECT_EQ(read_file(dir.file("out")), "");
}

#if !defined(_WIN32)
TEST(CreateForWriting, KeepsTheModeOfAnExistingFile) {
  TempDir dir;
  write_file(dir.file("out"), "old contents");
  ::chmod(dir.file("out").c_str(), 0600);
  textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(textio::close_stream(*s));
  struct stat st;
  ASSERT_EQ(::stat(dir.file("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(CreateForWriting, NewFileGets0644LessTheUmask) {
  TempDir dir;
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t old_mask = ::umask(mask);
    const std::string path = dir.file("new" + std::to_string(mask));
    textio::TextStream* s = textio::create_for_writing(path.c_str());
    ::umask(old_mask);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(textio::close_stream(*s));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
  }
}

#endif  // !_WIN32

TEST(CreateForWriting, RefusesReadOnlyFilesAndMissingDirectories) {
  TempDir dir;
  write_file(dir.file("ro"), "keep me");
  test_support::make_read_only(dir.file("ro"));
  std::filesystem::create_directory(dir.file("sub"));
  EXPECT_EQ(textio::create_for_writing(dir.file("ro").c_str()), nullptr);
  EXPECT_EQ(read_file(dir.file("ro")), "keep me");
  EXPECT_EQ(textio::create_for_writing(dir.file("nodir/out").c_str()), nullptr);
  EXPECT_EQ(textio::create_for_writing(dir.file("sub").c_str()), nullptr);
}

// Whether a file's bytes are as they were, from its states before and after:
// its size, its modification time and a write a watch saw always count; its
// change time and a change of attributes a watch saw count unless its links
// fell (a rename over it, its removal).
TEST(Unchanged, TheChangeTimeCountsUnlessTheLinksFell) {
  const textio::FileState before{.size = 100,
                                 .modified_seconds = 5,
                                 .modified_nanoseconds = 1,
                                 .changed_seconds = 6,
                                 .changed_nanoseconds = 2,
                                 .links = 2};
  const auto with = [&](const std::function<void(textio::FileState&)>& change) {
    textio::FileState after = before;
    change(after);
    return after;
  };
  const auto later_change = [](textio::FileState& s) { ++s.changed_nanoseconds; };
  struct Case {
    const char* name;
    textio::FileState after;
    bool unchanged;
  };
  const Case cases[] = {
      {"as it was", before, true},
      {"another size", with([](textio::FileState& s) { s.size = 99; }), false},
      {"another modification time", with([](textio::FileState& s) { ++s.modified_seconds; }), false},
      {"another change time", with(later_change), false},
      {"another change time, a link more", with([&](textio::FileState& s) { later_change(s), ++s.links; }), false},
      {"another change time, a link fewer", with([&](textio::FileState& s) { later_change(s), --s.links; }), true},
      {"another modification time, a link fewer",
       with([](textio::FileState& s) { ++s.modified_nanoseconds, --s.links; }), false},
      {"a write seen", with([](textio::FileState& s) { s.seen_written = true; }), false},
      {"a write seen, a link fewer", with([](textio::FileState& s) { s.seen_written = true, --s.links; }), false},
      {"attributes seen", with([](textio::FileState& s) { s.seen_attributes = true; }), false},
      {"attributes seen, a link more", with([](textio::FileState& s) { s.seen_attributes = true, ++s.links; }),
       false},
      {"attributes seen, a link fewer", with([](textio::FileState& s) { s.seen_attributes = true, --s.links; }),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textio::unchanged(before, c.after), c.unchanged);
  }
}

// Faults at the host's calls: reads and writes of the streams that fail.
class SystemFaults : public test_support::FaultyHost {
 protected:
  TempDir dir;
};

TEST_F(SystemFaults, FailedReadEndsTheDataAndStaysFailed) {
  write_file(dir.file("in"), std::string(1000, 'a') + "\n");
  textio::TextStream* s = textio::open_for_reading(dir.file("in").c_str());
  ASSERT_NE(s, nullptr);
  textio::tune(*s, {.chunk = 300});
  fail({.call = test_support::Call::read, .error = EIO, .skip = 1});
  textio::LinePiece piece;
  EXPECT_TRUE(textio::read_line(*s, piece));
  while (textio::read_line(*s, piece)) {
  }
  EXPECT_TRUE(textio::stream_failed(*s));
  heal();
  EXPECT_FALSE(textio::read_line(*s, piece)) << "the error state lasts until the close";
  textio::close_stream(*s);
}

// Once a read has brought the mark, nothing more is read, however the
// bytes before it are handed out: a read after it would fail here.
TEST_F(SystemFaults, NothingIsReadOnceTheMarkIsIn) {
  const textio::LineStops stops = {'M', 'Z'};
  std::string file;
  while (file.size() < 3000) file += std::string(60, 'a') + "\r\n";
  file[1500] = '\x1A';
  write_file(dir.file("in"), file);
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(testing::Message() << "by " << (how == 0 ? "pieces" : how == 1 ? "rows" : "counted rows"));
    textio::TextStream* s = textio::open_for_reading(dir.file("in").c_str());
    ASSERT_NE(s, nullptr);
    textio::tune(*s, {.chunk = 1000, .half_size = textio::min_half_size + 600});
    fail({.call = test_support::Call::read, .error = EIO, .skip = 2});
    std::size_t given = 0;
    textio::PieceView piece;
    textio::PlainLines lines;
    std::size_t counted = 0;
    for (;;) {
      if (how == 1 && textio::take_plain_lines(*s, stops, lines)) given += lines.length + lines.last.file_length;
      if (how == 2 && textio::take_counted_lines(*s, stops, lines, counted)) {
        given += lines.length + lines.last.file_length;
      }
      if (!textio::read_piece(*s, piece)) break;
      given += piece.file_length;
    }
    heal();
    EXPECT_FALSE(textio::stream_failed(*s));
    EXPECT_EQ(given, 1500u);
    textio::close_stream(*s);
  }
}

TEST_F(SystemFaults, FailedWriteIsReportedByWriteAndClose) {
  textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
  ASSERT_NE(s, nullptr);
  textio::tune(*s, {.chunk = 4});
  fail({.call = test_support::Call::write_gathered, .error = ENOSPC, .skip = 1, .short_first = true});
  EXPECT_FALSE(textio::write_text(*s, "abcdefghij\n"));
  EXPECT_TRUE(textio::stream_failed(*s));
  EXPECT_FALSE(textio::close_stream(*s));
  EXPECT_EQ(read_file(dir.file("out")), "abcde") << "what the system took stays";
}

TEST_F(SystemFaults, FailureAtTheFinalFlushIsReportedByClose) {
  textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(textio::write_text(*s, "waiting\n"));
  fail({.call = test_support::Call::write_gathered, .error = ENOSPC});
  EXPECT_FALSE(textio::close_stream(*s));
}

// Rows lent to the stream and bytes of its own, interleaved: more rows than
// it keeps at once, rows too short to lend, a write-out inside a row. The
// file gets them all in order, at every write size.
#if !defined(_WIN32)
using test_support::Call;
using test_support::CallInfo;
using test_support::Fault;

// What a watch on an open file sees of what another program does to it,
// through /proc or, where that is hidden, through the file's name; and what
// `unchanged` makes of it with the states before and after.
TEST_F(SystemFaults, WatchSeesWritesAndAttributesWhateverTheClock) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool written, attributes, unchanged;
  };
  const std::string file = dir.file("manual");
  const Case cases[] = {
      {"nothing", [] {}, false, false, true},
      {"rewritten, the same size", [&] { write_file(file, "MANUAL\r\n"); }, true, false, false},
      {"truncated", [&] { ASSERT_EQ(::truncate(file.c_str(), 2), 0); }, true, false, false},
      {"its mode changed", [&] { ASSERT_EQ(::chmod(file.c_str(), 0600), 0); }, false, true, false},
      {"linked", [&] { ASSERT_EQ(::link(file.c_str(), dir.file("link").c_str()), 0); }, false, true, false},
      {"renamed over", [&] {
         write_file(dir.file("new"), "another\r\n");
         ASSERT_EQ(::rename(dir.file("new").c_str(), file.c_str()), 0);
       }, false, true, true},
      {"removed", [&] { ASSERT_EQ(::unlink(file.c_str()), 0); }, false, true, true},
  };
  for (const bool proc_hidden : {false, true}) {
    heal();
    // A file system not known to give its times the finest grain: watched.
    fail({.call = Call::file_system_type, .error = ENOSYS});
    if (proc_hidden) {
      fail({.call = Call::watch_add, .error = ENOENT, .applies = [](const CallInfo& c) {
              return c.path.starts_with("/proc/");
            }});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (proc_hidden ? ", /proc hidden" : ""));
      std::filesystem::remove(dir.file("link"));
      write_file(file, "manual\r\n");
      textio::TextStream* s = textio::open_for_reading(file.c_str());
      ASSERT_NE(s, nullptr);
      textio::FileState before, after;
      ASSERT_TRUE(textio::file_state(*s, before));
      textio::FileWatch watch = textio::watch_file(*s, dir.path().c_str(), "manual");
      EXPECT_GE(watch.watched, 0);
      c.change();
      ASSERT_TRUE(textio::file_state(*s, after));
      textio::end_watch(watch, after);
      EXPECT_EQ(watch.watched, -1);
      EXPECT_EQ(after.seen_written, c.written);
      EXPECT_EQ(after.seen_attributes, c.attributes);
      EXPECT_EQ(textio::unchanged(before, after), c.unchanged);
      // Left open for the process's end, which this one is not.
      ::close(watch.handle);
      textio::close_stream(*s);
    }
  }
}

// A watch that cannot be had, or whose events cannot be read, is none and
// sees nothing: a write then shows in the times alone. Where /proc is
// hidden, a name that another file took before the watch was made gives
// none either.
TEST_F(SystemFaults, WatchThatCannotBeHadSeesNothing) {
  const std::string file = dir.file("manual");
  const auto under_proc = [](const CallInfo& c) { return c.path.starts_with("/proc/"); };
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::function<void()> before_the_watch = [] {};
  };
  const Case cases[] = {
      {"no watch to open", {{.call = Call::watch_open, .error = EMFILE}}},
      {"no watch to add", {{.call = Call::watch_add, .error = ENOSPC}}},
      {"its events unread", {{.call = Call::read, .error = EIO, .applies = [](const CallInfo& c) {
                                return c.handle > 2;
                              }}}},
      {"/proc hidden, the name not to be checked",
       {{.call = Call::watch_add, .error = ENOENT, .applies = under_proc}, {.call = Call::stat_at, .error = EIO,
                                                                           .applies = [](const CallInfo& c) {
                                                                             return !c.path.empty();
                                                                           }}}},
      {"/proc hidden, the name another file's",
       {{.call = Call::watch_add, .error = ENOENT, .applies = under_proc}},
       [&] {
         write_file(dir.file("new"), "another\r\n");
         ASSERT_EQ(::rename(dir.file("new").c_str(), file.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heal();
    write_file(file, "manual\r\n");
    textio::TextStream* s = textio::open_for_reading(file.c_str());
    ASSERT_NE(s, nullptr);
    c.before_the_watch();
    fail({.call = Call::file_system_type, .error = ENOSYS});
    for (const Fault& f : c.faults) fail(f);
    textio::FileWatch watch = textio::watch_file(*s, dir.path().c_str(), "manual");
    // Cut short: what any watch on the name would see.
    ASSERT_EQ(::truncate(file.c_str(), 1), 0);
    textio::FileState after;
    ASSERT_TRUE(textio::file_state(*s, after));
    textio::end_watch(watch, after);
    EXPECT_FALSE(after.seen_written);
    EXPECT_FALSE(after.seen_attributes);
    heal();
    if (watch.handle >= 0) ::close(watch.handle);
    textio::close_stream(*s);
  }
}

// The host's calls, but for a clock an hour ahead of files' times: a file
// written just now is one long at rest. For as long as the object lives.
class LaterClock {
 public:
  LaterClock() {
    host::Calls later = host::system_calls();
    later.clock_now = [](long long* seconds, long* nanoseconds) {
      const int result = host::system_calls().clock_now(seconds, nanoseconds);
      if (result == 0) *seconds += 3600;
      return result;
    };
    host::set_calls(later);
  }
  ~LaterClock() { host::set_calls(host::system_calls()); }
  LaterClock(const LaterClock&) = delete;
  LaterClock& operator=(const LaterClock&) = delete;
};

// The watch is left out only where the file system's times, once read, show
// every change however soon it follows, and the file has been at rest for a
// while (a write under way has its time from its start); the claim is put to
// each file system itself, with writes right after a read of the times. A
// file written just now is watched wherever it is. Long at rest, the places
// a run's rule knows (tmpfs, and ext4 beside ext2 and ext3, which share its
// magic, and ext4 with times of whole seconds) are watched exactly where
// such a write can leave the times as they were; any other place at least
// there.
TEST(FileWatch, IsLeftOutOnlyWhereTheTimesShowEveryChange) {
  using test_support::MountedImage;
  TempDir outer, scratch;
  struct Place {
    const char* name;
    std::string folder;
    bool known;
  };
  std::vector<Place> places = {{"the scratch folder", scratch.path().string(), false}};
  const TempDir shm("/dev/shm");
  if (shm.path().string().starts_with("/dev/shm/")) places.push_back({"tmpfs", shm.path().string(), true});
  const MountedImage images[] = {{outer, "ext2", "ext2", "mkfs.ext2 -q -F -I 256"},
                                 {outer, "ext3", "ext3", "mkfs.ext3 -q -F -I 256"},
                                 {outer, "ext4", "ext4", "mkfs.ext4 -q -F"},
                                 {outer, "ext4s", "ext4", "mkfs.ext4 -q -F -I 128"}};
  for (const MountedImage& image : images) {
    if (image.mounted()) places.push_back({image.folder().c_str() + outer.path().string().size() + 1, image.folder(), true});
  }
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const std::string file = place.folder + "/manual";
    write_file(file, "manual\r\n");
    textio::TextStream* s = textio::open_for_reading(file.c_str());
    ASSERT_NE(s, nullptr);
    {
      textio::FileWatch just_written = textio::watch_file(*s, place.folder.c_str(), "manual");
      EXPECT_GE(just_written.watched, 0) << "a file written just now, whose last write may be under way";
      textio::FileState ignored;
      textio::end_watch(just_written, ignored);
      if (just_written.handle >= 0) ::close(just_written.handle);
    }
    const LaterClock later;
    textio::FileWatch watch = textio::watch_file(*s, place.folder.c_str(), "manual");
    const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    int standing = 0;
    for (int round = 0; round < 2000; ++round) {
      struct stat before {}, after {};
      ASSERT_EQ(::stat(file.c_str(), &before), 0);
      ASSERT_EQ(::pwrite(writer, "M", 1, 0), 1);
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      if (before.st_ctim.tv_sec == after.st_ctim.tv_sec && before.st_ctim.tv_nsec == after.st_ctim.tv_nsec) {
        ++standing;
      }
    }
    ::close(writer);
    const bool watched = watch.watched >= 0;
    EXPECT_TRUE(watched || standing == 0) << standing << " writes left the times as they were, unwatched";
    if (place.known) {
      EXPECT_EQ(watched, standing != 0) << "a watch where the times show every change";
    }
    textio::FileState state;
    textio::end_watch(watch, state);
    if (watch.handle >= 0) ::close(watch.handle);
    textio::close_stream(*s);
  }
}
#endif  // !_WIN32

TEST(WriteInPlace, KeepsTheOrderWithTheStreamsOwnBytes) {
  TempDir dir;
  std::vector<std::string> rows;
  for (int i = 0; i < 3 * static_cast<int>(textio::range_slots); ++i) {
    rows.push_back(std::string(i % 7 == 0 ? 10 : 600 + i, static_cast<char>('a' + i % 26)));
  }
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, textio::block_size}) {
    SCOPED_TRACE(testing::Message() << "chunk=" << chunk);
    textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
    ASSERT_NE(s, nullptr);
    textio::tune(*s, {.chunk = chunk});
    std::string expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(textio::write_in_place(*s, rows[i].data(), rows[i].size()));
      expected += rows[i];
      if (i % 3 == 0) {
        EXPECT_TRUE(textio::write_text(*s, "\f\n"));
        expected += "\f\r\n";
      }
    }
    EXPECT_TRUE(textio::close_stream(*s));
    ASSERT_TRUE(read_file(dir.file("out")) == expected);
  }
}

TEST_F(SystemFaults, FailedGatheredWriteIsReported) {
  const std::string row(5000, 'r');
  for (bool short_first : {false, true}) {
    SCOPED_TRACE(short_first ? "a short write first" : "failing at once");
    textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(textio::write_text(*s, "own\n"));
    EXPECT_TRUE(textio::write_in_place(*s, row.data(), row.size()));
    fail({.call = test_support::Call::write_gathered, .error = ENOSPC, .short_first = short_first});
    EXPECT_FALSE(textio::flush_stream(*s));
    EXPECT_TRUE(textio::stream_failed(*s));
    EXPECT_FALSE(textio::close_stream(*s));
    EXPECT_EQ(read_file(dir.file("out")), short_first ? "o" : "");
    heal();
  }
}

#if !defined(_WIN32)
// What a UTF-8 terminal is shown for code page 932 bytes, written in the
// writes given; each ends as the process would end it.
struct TerminalCase {
  const char* name;
  std::vector<std::string> writes;
  std::string shown;
  bool user = false;
};

const TerminalCase terminal_cases[] = {
    {"ascii and a line end", {"ab\n"}, "ab\r\n"},
    {"kana and kanji", {"\x83\x41\x95\x5C\x8E\x9A\n"}, "ア表字\r\n"},
    {"half-width katakana", {"\xB1\xDD\n"}, "ｱﾝ\r\n"},
    {"character cut between two writes", {"x\x83", "\x41y\n"}, "xアy\r\n"},
    {"lead byte at the very end", {"ab\x83"}, "ab?\r\n"},
    {"lead byte before a line end", {"\x83\n"}, "?\r\n"},
    {"lead byte cut from a line end", {"\x83", "\n"}, "?\r\n"},
    {"bytes of no character", {"\x80\xFF\xA0\n"}, "???\r\n"},
    {"pair that is no character", {"\x85\x40\n"}, "?\r\n"},
    {"a message without line end gets one", {"\x83I\x81["}, "オー\r\n"},
    {"user text valid as it stands", {"/home/\xE6\x96\x87\xE6\x9B\xB8/"}, "/home/文書/\r\n", true},
    {"user text in Shift_JIS", {"\x95\x5C"}, "表\r\n", true},
    {"user text of no character set", {"\xFF\xA0"}, "??\r\n", true},
    // Controls in a text from outside are shown, not obeyed.
    {"user text's C0 controls and DEL as escapes", {"a\x1B]0;t\x07" "b\x7F\x01\x1F"},
     "a\\x1B]0;t\\x07b\\x7F\\x01\\x1F\r\n", true},
    {"user text's line ends as escapes", {"a\nb\rc\n"}, "a\\x0Ab\\x0Dc\\x0A\r\n", true},
    {"user text's C1 control as its code point", {"\xC2\x9B" "2J\xC2\x80\xC2\x9F\xC2\xA0"},
     "\\x9B2J\\x80\\x9F\xC2\xA0\r\n", true},
    {"user text's backslash stays", {"a\\b\\x1B"}, "a\\b\\x1B\r\n", true},
    {"controls in user text of no character set", {"\xFF\x1B\x95\x5C\x7F"}, "?\\x1B表\\x7F\r\n", true},
};

TEST(Terminal, ShowsCodePage932InTheTerminalsCharacterSet) {
  TempDir dir;
  for (const TerminalCase& c : terminal_cases) {
    SCOPED_TRACE(c.name);
    const int handle = ::open(dir.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    textio::TextStream* s = textio::adopt_terminal_for_writing(handle, "UTF-8");
    ASSERT_NE(s, nullptr);
    for (const std::string& w : c.writes) {
      EXPECT_TRUE(c.user ? textio::write_user_text(*s, w.c_str()) : textio::write_bytes(*s, w.data(), w.size()));
    }
    EXPECT_TRUE(textio::close_stream(*s));
    EXPECT_EQ(read_file(dir.file("shown")), c.shown);
  }
}

TEST(Terminal, ShiftJisAndAsciiTerminalsGetTheBytesAsTheyStand) {
  TempDir dir;
  for (const char* codeset : {"SHIFT_JIS", "CP932", "ANSI_X3.4-1968"}) {
    SCOPED_TRACE(codeset);
    const int handle = ::open(dir.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    textio::TextStream* s = textio::adopt_terminal_for_writing(handle, codeset);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(textio::write_text(*s, "\x83\x41\xFF\n\x83"));
    EXPECT_TRUE(textio::close_stream(*s));
    EXPECT_EQ(read_file(dir.file("shown")), "\x83\x41\xFF\r\n\x83\r\n");
  }
}

// There 0x80-0x9F are lead bytes of Shift_JIS and stay; C0 controls and DEL
// of a text from outside are escapes, as everywhere.
TEST(Terminal, ShiftJisAndAsciiTerminalsShowControlsOfUserTextAsEscapes) {
  TempDir dir;
  for (const char* codeset : {"SHIFT_JIS", "ANSI_X3.4-1968"}) {
    SCOPED_TRACE(codeset);
    const int handle = ::open(dir.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    textio::TextStream* s = textio::adopt_terminal_for_writing(handle, codeset);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(textio::write_user_text(*s, "\x9B\x1B[2J\x07\\\x7F\x95\x5C\xC2\x9B\n"));
    EXPECT_TRUE(textio::close_stream(*s));
    EXPECT_EQ(read_file(dir.file("shown")), "\x9B\\x1B[2J\\x07\\\\x7F\x95\x5C\xC2\x9B\\x0A\r\n");
  }
}
// The converters a terminal has open after each write, a bit each: ZOLK's
// own texts to the terminal, the terminal's set and code page 932 to code
// points, code points to the terminal. Each is opened when a text first
// needs it; on a UTF-8 terminal the streams read and write UTF-8 themselves.
constexpr unsigned to_terminal = 1, from_user = 2, from_cp932 = 4, from_points = 8;

unsigned converters_open(const textio::Terminal& t) {
  return (t.to_terminal ? to_terminal : 0) | (t.from_user ? from_user : 0) | (t.from_cp932 ? from_cp932 : 0) |
         (t.from_points ? from_points : 0);
}

TEST(Terminal, OpensOnlyTheConvertersAWriteNeeds) {
  enum class Write { own, user, manual_shift_jis, manual_utf8 };
  struct Step {
    Write write;
    const char* bytes;
    unsigned opened;
  };
  struct Case {
    const char* codeset;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"UTF-8",
       {{Write::own, "\x95\x5C\n", to_terminal},
        {Write::user, "/home/\xE6\x96\x87\xE6\x9B\xB8/\x1B", to_terminal},
        {Write::manual_utf8, "\xE8\xA6\x8B\x01", to_terminal},
        {Write::user, "\x95\x5C", to_terminal | from_cp932},
        {Write::manual_shift_jis, "\x95\x5C", to_terminal | from_cp932}}},
      {"UTF-8", {{Write::manual_shift_jis, "\x95\x5C", to_terminal | from_cp932}}},
      {"EUC-JP",
       {{Write::own, "\x95\x5C\n", to_terminal},
        {Write::user, "abc", to_terminal | from_user | from_points},
        {Write::manual_shift_jis, "\x95\x5C", to_terminal | from_user | from_cp932 | from_points}}},
      {"EUC-JP", {{Write::manual_utf8, "\xE8\xA6\x8B", to_terminal | from_points}}},
      {"ANSI_X3.4-1968",
       {{Write::own, "\x95\x5C\n", 0},
        {Write::user, "\x95\x5C", 0},
        {Write::manual_utf8, "\xE8\xA6\x8B", from_points}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    const int handle = ::open(dir.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    textio::TextStream* s = textio::adopt_terminal_for_writing(handle, c.codeset);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(converters_open(s->terminal), 0u);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "write " << i);
      const Step& step = c.steps[i];
      const std::size_t length = std::strlen(step.bytes);
      switch (step.write) {
        case Write::own:
          EXPECT_TRUE(textio::write_bytes(*s, step.bytes, length));
          break;
        case Write::user:
          EXPECT_TRUE(textio::write_user_text(*s, step.bytes));
          break;
        case Write::manual_shift_jis:
        case Write::manual_utf8:
          EXPECT_TRUE(textio::write_manual_text(*s, step.bytes, length, step.write == Write::manual_utf8));
          break;
      }
      EXPECT_EQ(converters_open(s->terminal), step.opened);
    }
    EXPECT_TRUE(textio::close_stream(*s));
  }
}

// A line of the manual in a listing, as a terminal of each kind shows it: in
// its set, its controls as escapes, cut to a width with "…".
struct ManualCase {
  const char* name;
  const char* codeset;
  std::string bytes;
  bool utf8;
  std::size_t columns;
  std::string shown;
};

const char* const utf8_set = "UTF-8";
const char* const c_locale = "ANSI_X3.4-1968";
const char* const shift_jis_set = "SHIFT_JIS";
const char* const latin1 = "ISO-8859-1";
// 見出し in Shift_JIS.
const std::string midashi = "\x8C\xA9\x8Fo\x82\xB5";

const ManualCase manual_cases[] = {
    {"Shift_JIS to a UTF-8 terminal", utf8_set, midashi + "\xB1", false, 0, "見出しｱ\r\n"},
    {"UTF-8 to a UTF-8 terminal", utf8_set, "見出し", true, 0, "見出し\r\n"},
    {"UTF-8 to a C-locale terminal, as code page 932", c_locale, "見出し", true, 0, midashi + "\r\n"},
    {"Shift_JIS to a Shift_JIS terminal, as it stands", shift_jis_set, midashi + "\xB1", false, 0,
     midashi + "\xB1\r\n"},
    {"Shift_JIS to a set that lacks it", latin1, "\x8C\xA9" "a", false, 0, "?a\r\n"},
    {"UTF-8 to a set that lacks it", latin1, "é見", true, 0, "\xE9?\r\n"},
    {"UTF-8 that code page 932 lacks", c_locale, "é😀a", true, 0, "??a\r\n"},
    {"UTF-8 bytes of no character", utf8_set, "\xFF" "a\xC0\xAF" "b\xE6\x96", true, 0, "?a??b?\r\n"},
    {"a Shift_JIS pair of no character", utf8_set, "\x85\x40" "a", false, 0, "?a\r\n"},
    {"controls as escapes, NUL and CR too", utf8_set, std::string("a\x1B[2Jb\0c\rd\x7F", 11), false, 0,
     "a\\x1B[2Jb\\x00c\\x0Dd\\x7F\r\n"},
    {"a C1 control of a UTF-8 manual", utf8_set, "\xC2\x9B" "2J", true, 0, "\\x9B2J\r\n"},
    {"controls on a C-locale terminal, lead bytes kept", c_locale, "\x9B\x1B\x95\\", false, 0,
     "\x9B\\x1B\x95\\\r\n"},
    {"the exact width is no cut", utf8_set, "abcde", false, 5, "abcde\r\n"},
    {"a column more is cut, the … within", utf8_set, "abcdef", false, 5, "abcd…\r\n"},
    {"on a C-locale terminal the … takes two columns", c_locale, "abcdef", false, 5, "abc\x81\x63\r\n"},
    {"a double-width character that does not fit", utf8_set, midashi, false, 5, "見出…\r\n"},
    {"nor its first half", utf8_set, midashi, false, 4, "見…\r\n"},
    {"double-byte characters on a Shift_JIS terminal", shift_jis_set, midashi, false, 5, "\x8C\xA9\x81\x63\r\n"},
    {"half-width katakana take one column", utf8_set, "\xB1\xB2\xB3", false, 3, "ｱｲｳ\r\n"},
    {"wide and fullwidth code points take two", utf8_set, "ａｂ😀c", true, 6, "ａｂ…\r\n"},
    {"an escape takes four columns", utf8_set, "a\x1B" "b", false, 6, "a\\x1Bb\r\n"},
    {"an escape that does not fit", utf8_set, "a\x1B" "b", false, 5, "a…\r\n"},
    {"a set without … gets ...", latin1, "abcdef", false, 5, "ab...\r\n"},
    {"no cut at 0", utf8_set, std::string(300, 'x'), false, 0, std::string(300, 'x') + "\r\n"},
    {"nothing", utf8_set, "", false, 3, ""},
};

TEST(Terminal, ShowsManualTextInItsSetCutToAWidth) {
  TempDir dir;
  for (const ManualCase& c : manual_cases) {
    SCOPED_TRACE(c.name);
    const int handle = ::open(dir.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    textio::TextStream* s = textio::adopt_terminal_for_writing(handle, c.codeset);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(textio::write_manual_text(*s, c.bytes.data(), c.bytes.size(), c.utf8, c.columns));
    EXPECT_TRUE(textio::close_stream(*s));
    EXPECT_EQ(read_file(dir.file("shown")), c.shown);
  }
}

// Files and pipes get the manual's bytes as they stand, whatever the width.
TEST(WriteManualText, FilesGetTheBytesAsTheyStand) {
  TempDir dir;
  const std::string bytes("a\0b\rc\x1B\n" "\x8C\xA9\xFF" "\xC2\x9B", 12);
  for (const bool utf8 : {false, true}) {
    textio::TextStream* s = textio::create_for_writing(dir.file("listing").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(textio::write_manual_text(*s, bytes.data(), bytes.size(), utf8, 3));
    EXPECT_TRUE(textio::close_stream(*s));
    EXPECT_EQ(read_file(dir.file("listing")), bytes);
  }
}

TEST(ShiftJisColumns, DoubleByteCharactersTakeTwo) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"", 0}, {"abc", 3}, {"\x8C\xA9\x8Fo", 4}, {"\xB1\xB2", 2}, {"a\x83", 2}, {"\x83\n", 2}};
  for (const auto& [text, columns] : cases) EXPECT_EQ(textio::shift_jis_columns(text), columns) << text;
}

// Lines broken to a terminal's width while a stream wraps: each case writes
// its pieces, wrapping from `on` (the piece of that index; none: from the
// start), to a terminal `columns` wide, its width known through the host's
// call as a window's would be.
enum class Piece { own, name, manual };
struct WrapCase {
  const char* name;
  std::vector<std::pair<Piece, std::string>> writes;
  std::size_t columns;
  std::string shown;
  const char* codeset = "UTF-8";
  std::size_t on = 0;
};

// あいうえおかき, 、 and 。 in Shift_JIS.
namespace sj {
const std::string a = "\x82\xA0", i = "\x82\xA2", u = "\x82\xA4", e = "\x82\xA6", o = "\x82\xA8",
                  ka = "\x82\xA9", ki = "\x82\xAB", comma = "\x81\x41", stop = "\x81\x42";
}

const WrapCase wrap_cases[] = {
    {"a break at the last blank that fits, the blank dropped", {{Piece::own, "aa bb cc dd ee\n"}}, 10,
     "aa bb cc\r\ndd ee\r\n"},
    {"a blank just past the width", {{Piece::own, "aaaa bbbbb cc\n"}}, 10, "aaaa bbbbb\r\ncc\r\n"},
    {"after a 、", {{Piece::own, sj::a + sj::i + sj::u + sj::comma + sj::e + sj::o + sj::ka + "\n"}}, 10,
     "あいう、\r\nえおか\r\n"},
    {"after a 。, the last one within the width",
     {{Piece::own, sj::a + sj::stop + sj::i + sj::stop + sj::u + sj::e + sj::o + "\n"}}, 10, "あ。い。\r\nうえお\r\n"},
    {"a 、 that does not fit is no break", {{Piece::own, "ab " + sj::a + sj::i + sj::u + sj::comma + sj::e + "\n"}},
     8, "ab\r\nあいう、\r\nえ\r\n"},
    {"none within: after the last whole character",
     {{Piece::own, sj::a + sj::i + sj::u + sj::e + sj::o + sj::ka + sj::ki + "\n"}}, 5, "あい\r\nうえ\r\nおか\r\nき\r\n"},
    {"a word longer than the width, cut where it fills the row", {{Piece::own, "abcdefghijkl\n"}}, 5,
     "abcde\r\nfghij\r\nkl\r\n"},
    {"a double-width character at the edge", {{Piece::own, "abc" + sj::a + "\n"}}, 4, "abc\r\nあ\r\n"},
    {"a file name is not cut where a break falls before it", {{Piece::own, sj::a + sj::i + sj::u + "ZOLK.DOC\n"}}, 10,
     "あいう\r\nZOLK.DOC\r\n"},
    {"a name's blanks are no breaks", {{Piece::own, "open: "}, {Piece::name, "my dir/A.DOC"}, {Piece::own, " now\n"}},
     14, "open:\r\nmy dir/A.DOC\r\nnow\r\n"},
    {"an escape takes four columns", {{Piece::manual, "ab \x1B" "c"}, {Piece::own, "\n"}}, 6, "ab\r\n\\x1Bc\r\n"},
    {"a character wider than the width has a row of its own", {{Piece::manual, "\x1B" "ab"}, {Piece::own, "\n"}}, 3,
     "\\x1B\r\nab\r\n"},
    {"a line that began before wrapping counts from its start",
     {{Piece::own, "abcdef"}, {Piece::own, " ghi jkl\n"}}, 10, "abcdef ghi\r\njkl\r\n", "UTF-8", 1},
    {"every line is broken, a row left open shown when wrapping ends", {{Piece::own, "aa bb\ncc dd ee"}}, 5,
     "aa bb\r\ncc dd\r\nee\r\n"},
    {"double-byte characters take two columns on a Shift_JIS terminal",
     {{Piece::own, "abc" + sj::a + sj::i + "\n"}}, 5, "abc" + sj::a + "\r\n" + sj::i + "\r\n", "SHIFT_JIS"},
    {"and on a C-locale terminal", {{Piece::own, "ab " + sj::a + sj::i + "\n"}}, 5, "ab\r\n" + sj::a + sj::i + "\r\n",
     "ANSI_X3.4-1968"},
    {"width 0 breaks nothing", {{Piece::own, std::string(300, 'x') + " y\n"}}, 0, std::string(300, 'x') + " y\r\n"},
    {"a row longer than the stream holds is shown unbroken", {{Piece::own, std::string(600, 'x') + " y z\n"}}, 601,
     std::string(600, 'x') + " y z\r\n"},
};

int wrap_test_columns = 0;
int test_terminal_width(int) { return wrap_test_columns; }

TEST(WrapLines, BreaksLinesToTheTerminalsWidth) {
  TempDir dir;
  host::Calls calls = host::system_calls();
  calls.terminal_width = test_terminal_width;
  for (const WrapCase& c : wrap_cases) {
    SCOPED_TRACE(c.name);
    wrap_test_columns = static_cast<int>(c.columns);
    host::set_calls(calls);
    const int handle = ::open(dir.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    textio::TextStream* s = textio::adopt_terminal_for_writing(handle, c.codeset);
    ASSERT_NE(s, nullptr);
    for (std::size_t at = 0; at < c.writes.size(); ++at) {
      if (at == c.on) textio::wrap_lines(*s, true);
      const auto& [piece, text] = c.writes[at];
      const bool written = piece == Piece::own    ? textio::write_text(*s, text.c_str())
                           : piece == Piece::name ? textio::write_user_text(*s, text.c_str())
                                                  : textio::write_manual_text(*s, text.data(), text.size(), false);
      EXPECT_TRUE(written);
    }
    textio::wrap_lines(*s, false);
    EXPECT_TRUE(textio::close_stream(*s));
    host::set_calls(host::system_calls());
    EXPECT_EQ(read_file(dir.file("shown")), c.shown);
  }
}

// A file or pipe keeps its bytes, whatever the width a terminal would have.
TEST(WrapLines, FilesKeepTheirBytes) {
  TempDir dir;
  host::Calls calls = host::system_calls();
  calls.terminal_width = test_terminal_width;
  wrap_test_columns = 5;
  host::set_calls(calls);
  textio::TextStream* s = textio::create_for_writing(dir.file("out").c_str());
  ASSERT_NE(s, nullptr);
  textio::wrap_lines(*s, true);
  const std::string line = "aa bb cc dd " + sj::a + sj::i + sj::u + sj::comma;
  EXPECT_TRUE(textio::write_text(*s, (line + "\n").c_str()));
  EXPECT_TRUE(textio::write_user_text(*s, "my dir/ZOLK.DOC"));
  textio::wrap_lines(*s, false);
  EXPECT_TRUE(textio::close_stream(*s));
  host::set_calls(host::system_calls());
  EXPECT_EQ(read_file(dir.file("out")), line + "\r\nmy dir/ZOLK.DOC");
}

// The width set on a pseudo-terminal, as a window sets it; 0 where it says 0
// or where there is no terminal.
TEST(TerminalColumns, ReadsTheWidthOfAPseudoTerminal) {
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(::grantpt(controller), 0);
  ASSERT_EQ(::unlockpt(controller), 0);
  const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  for (const unsigned short columns : {123, 0}) {
    const struct winsize size = {24, columns, 0, 0};
    ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
    textio::TextStream* s = textio::adopt_for_writing(::dup(terminal));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(textio::terminal_columns(*s), columns);
    EXPECT_TRUE(textio::close_stream(*s));
  }
  ::close(terminal);
  ::close(controller);
  TempDir dir;
  textio::TextStream* file = textio::create_for_writing(dir.file("f").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(textio::terminal_columns(*file), 0u);
  EXPECT_TRUE(textio::close_stream(*file));
}
#endif  // !_WIN32

}  // namespace
