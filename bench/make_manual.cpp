// Writes a manual of a given size to standard output that reads like real
// Japanese prose: Shift_JIS phrases with ASCII words among them, CR LF line
// ends, lines of about 50 bytes on average with a wide spread (blank lines,
// short ones, a few over 255 bytes up to about 2 KB), and about 1% of lines
// beginning with MEBU or ZOLK, half of them chapter headings after a blank
// line. The same size and seed always give the same bytes.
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
  std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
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
    "\x81" "A",                                                                         // 、
    "\x82\xCD",                                                                         // は
};
const std::vector<std::string> words = {"MEBU", "ZOLK", "OK", "Enter", "F1", "C:\\MEBU", "1.0", "Shift_JIS"};

// A line of prose opens with Japanese and stops near `target` bytes; the
// ASCII words stand inside it.
std::string prose_line(Random& r, std::size_t target) {
  std::string line = phrases[r.below(phrases.size())];
  while (line.size() < target) {
    if (r.below(5) == 0) {
      line += words[r.below(words.size())];
      line += ' ';
    } else {
      line += phrases[r.below(phrases.size())];
    }
  }
  return line;
}

// The text of one line that is no heading: mostly short and middling lines,
// some blank, one in a thousand longer than a piece.
std::string body_line(Random& r) {
  const std::size_t kind = r.below(1000);
  if (kind < 1) return prose_line(r, r.between(256, 2000));
  if (kind < 6) return std::string(r.below(2) == 0 ? "MEBU " : "ZOLK ") + prose_line(r, r.between(10, 60));
  if (kind < 100) return "";
  if (kind < 400) return prose_line(r, r.between(2, 30));
  if (kind < 850) return prose_line(r, r.between(30, 70));
  return prose_line(r, r.between(70, 150));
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
  while (written < size) {
    std::string line;
    if (r.below(200) == 0) {
      // A heading after a blank line; the form feed takes the blank line's place.
      line = "\r\n" + std::string(r.below(2) == 0 ? "MEBU " : "ZOLK ") + title + " " + std::to_string(++chapter) +
             " " + prose_line(r, 20);
    } else {
      line = body_line(r);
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
