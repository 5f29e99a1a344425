// Whatever bytes the manual, "ZOLKOPT" and the command line hold, zolk ends
// by itself with one of its statuses and the exact copy, in the same small
// memory whatever the size of the input.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "reference_model.h"
#include "run_zolk.h"
#include "test_support.h"
#include "textio/testing.h"

namespace {

using namespace test_support;

const std::string& title = sjis::user_manual;
const std::string here = current_directory_drive();
const std::string done = sjis::finished_run(title, here + "MEBU    .OUT");

std::string random_manual(std::size_t size, unsigned seed, const std::string& alphabet) {
  std::mt19937 random(seed);
  const std::string heading = "MEBU " + title + "\r\n";
  std::string text;
  while (text.size() < size) {
    if (random() % 50 == 0) {
      text += heading;
    } else {
      text += alphabet[random() % alphabet.size()];
    }
  }
  return text;
}

struct FileCase {
  const char* name;
  std::string manual;
};

TEST(BadInput, AnyManualGivesTheExactCopy) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  std::string lead_bytes_at_ends;
  for (int i = 0; i < 2000; ++i) lead_bytes_at_ends += "text\x83\r\n\x9F\n" + std::string(i % 3 == 0 ? "MEBU " + title : "") + "\xFC\r\n";
  lead_bytes_at_ends += "\xE0";
  const FileCase cases[] = {
      {"random bytes", random_manual(1 << 20, 1, all_bytes)},
      {"only CR bytes", std::string(1 << 20, '\r')},
      {"only end-of-file marks", std::string(1 << 16, '\x1A')},
      {"lead bytes before every end", lead_bytes_at_ends},
      {"NUL bytes everywhere", random_manual(1 << 20, 2, std::string("\0\0\0a\r\n\x83", 7))},
      {"line ends only", random_manual(1 << 18, 3, "\r\n\n")},
      // A whole piece ending exactly where the first block of reading ends,
      // with no heading for a block after it.
      {"254-byte line ending at the first block's end", lines_at_half_ends(textio::block_size, 256, 0, 1)},
      {"lines of every length around the block's end",
       lines_at_half_ends(textio::block_size, 250, -1, 1) + lines_at_half_ends(textio::block_size, 258, 1, 2)},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("MEBU.DOC"), c.manual);
    const RunResult r = run_zolk(dir.path(), {{"/D=" + here, "/F", "/B"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir.file("MEBU.OUT")) == reference::pass(c.manual, title, true, true));
  }
}

#if !defined(_WIN32)
// Peak memory of zolk alone, through the small helper that starts it.
[[maybe_unused]] long peak_rss_kib(const TempDir& dir, RunOptions options) {
  TempDir report;
  options.launcher = {ZOLK_PEAK_RSS, report.file("rss")};
  const RunResult r = run_zolk(dir.path(), options);
  EXPECT_EQ(r.status, 0);
  long kib = 0;
  int status = -1;
  std::ifstream(report.file("rss")) >> kib >> status;
  EXPECT_EQ(status, 0);
  return kib;
}
#endif

TEST(BadInput, HundredMebibyteLineWithoutLineEndInConstantMemory) {
  TempDir dir("/dev/shm");
  {
    std::ofstream out(dir.file("MEBU.DOC"), std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) out << block;
  }
  const RunResult r = run_zolk(dir.path(), {{"/D=" + here}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, done);
  EXPECT_TRUE(read_file(dir.file("MEBU.OUT")) == read_file(dir.file("MEBU.DOC")));

#if defined(ZOLK_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow memory says nothing of zolk's";
#elif defined(_WIN32)
  GTEST_SKIP() << "peak memory is measured on POSIX hosts";
#else
  // The smallest of a few runs, so that a busy machine's noise does not
  // count; a leak on a 100 MiB line would show tens of MiB.
  const auto smallest_peak = [](const TempDir& d) {
    long least = -1;
    for (int i = 0; i < 3; ++i) {
      std::remove(d.file("MEBU.OUT").c_str());
      const long kib = peak_rss_kib(d, {{"/D=" + here}});
      if (least < 0 || kib < least) least = kib;
    }
    return least;
  };
  const long large = smallest_peak(dir);
  // 4 MiB already fill every buffer; 100 MiB must need no more.
  TempDir small_dir("/dev/shm");
  write_file(small_dir.file("MEBU.DOC"), std::string(4 << 20, 'y'));
  const long small = smallest_peak(small_dir);
  EXPECT_LT(large, 4 * 1024);
  EXPECT_LT(small, 4 * 1024);
  EXPECT_LT(large - small, 2 * 1024) << "memory must not grow with the input";
#endif
}

TEST(BadInput, HugeSwitchListsEndWithADefinedStatus) {
  TempDir dir;
  write_file(dir.file("MEBU.DOC"), "a\r\n");

  // 60,000 words in the variable, every one applied: the last turns /F on.
  std::string many;
  for (int i = 0; i < 59998; ++i) many += "x ";
  many += "/D=" + here + " /F";
  RunResult r = run_zolk(dir.path(), {{}, many});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("MEBU.OUT")), "\fa\r\n");
  std::remove(dir.file("MEBU.OUT").c_str());

  // One word of 100 KiB: a directory text far too long for its room.
  const std::string long_word = "/D=" + std::string(100 * 1024, 'd');
  r = run_zolk(dir.path(), {{"/D=" + here}, long_word});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, sjis::invalid_switch(long_word));

  // A non-switch word of 100 KiB is passed over.
  r = run_zolk(dir.path(), {{"/D=" + here}, std::string(100 * 1024, 'w')});
  EXPECT_EQ(r.status, 0);
  std::remove(dir.file("MEBU.OUT").c_str());

  const std::string long_directory = "/D=" + std::string(10000, 'd');
  r = run_zolk(dir.path(), {{long_directory}});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, sjis::invalid_switch(long_directory));

  std::vector<std::string> words(999, "/B");
  words.push_back("/D=" + here);
  r = run_zolk(dir.path(), {words});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("MEBU.OUT")), "a\r\n\f");
}

}  // namespace
