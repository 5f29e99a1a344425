// Writes a realistic MEBU manual of a given size to standard output:
// Shift_JIS prose mixed with ASCII, CR LF line ends, a chapter heading every
// few hundred lines after a blank line, some lines over 255 bytes and a few
// that begin with MEBU without the title. The same size and seed always give
// the same bytes.
//
//   make_manual BYTES [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Own generator and ranges, so that every standard library gives the same file.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// 利用者マニュアル
const std::string title = "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";

// Phrases of a manual, in Shift_JIS, and ASCII words that stand among them.
const std::vector<std::string> phrases = {
    "\x95\xB6\x8F\x91\x82\xF0\x8AJ\x82\xAD\x82\xC9\x82\xCD",                          // 文書を開くには
    "\x81u\x83t\x83@\x83" "C\x83\x8B\x81v\x83\x81\x83j\x83\x85\x81[\x82\xA9\x82\xE7",  // 「ファイル」メニューから
    "\x91I\x82\xD1\x82\xDC\x82\xB7\x81" "B",                                           // 選びます。
    "\x88\xF3\x8D\xFC\x82\xB7\x82\xE9\x91O\x82\xC9\x81" "A",                           // 印刷する前に、
    "\x83v\x83\x8A\x83\x93\x83^\x82\xCC\x93" "d\x8C\xB9\x82\xF0",                      // プリンタの電源を
    "\x8Am\x82\xA9\x82\xDF\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",           // 確かめてください。
    "\x90\xDD\x92\xE8\x82\xCD\x8E\xA9\x93\xAE\x82\xC5\x95\xDB\x91\xB6\x82\xB3\x82\xEA\x82\xDC\x82\xB7",  // 設定は自動で保存されます
    "\x95\\\x8E\xA6",                                                                   // 表示
    "\xB6\xC0\xB6\xC5",                                                                 // ｶﾀｶﾅ (half-width)
};
const std::vector<std::string> words = {"MEBU", "ZOLK", "OK", "Enter", "F1", "C:\\MEBU", "1.0", "Shift_JIS"};

// A line of prose opens with Japanese; the ASCII words stand inside it.
std::string prose_line(Random& r, std::size_t target) {
  std::string line = phrases[r.below(phrases.size())];
  while (line.size() < target) {
    if (r.below(4) == 0) {
      line += words[r.below(words.size())];
      line += ' ';
    } else {
      line += phrases[r.below(phrases.size())];
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_manual BYTES [SEED]\n");
    return 2;
  }
  const std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
  Random r{argc > 2 ? std::strtoull(argv[2], nullptr, 10) * 2654435761u + 1 : 88172645463325252u};

  std::string out;
  std::uint64_t written = 0;
  int chapter = 0;
  std::size_t until_heading = 0;
  while (written < size) {
    std::string line;
    if (until_heading == 0) {
      line = "\r\nMEBU " + title + " " + std::to_string(++chapter) + " " + prose_line(r, 20);
      until_heading = 200 + r.below(200);
    } else {
      --until_heading;
      const std::size_t kind = r.below(100);
      if (kind == 0) {
        line = prose_line(r, 256 + r.below(450));  // over one piece
      } else if (kind == 1) {
        line = "MEBU " + prose_line(r, 30);  // a prefix without the title
      } else if (kind < 6) {
        line = "";
      } else {
        line = prose_line(r, 20 + r.below(100));
      }
    }
    line += "\r\n";
    out += line;
    written += line.size();
    if (out.size() >= (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
