// Manuals that read like real Japanese prose, for the tests and the
// benchmarks alike: Shift_JIS phrases with ASCII words among them, CR LF
// line ends, lines of about 50 bytes on average with a wide spread (blank
// lines, short ones, a few over 255 bytes up to about 2 KB), and about 1% of
// lines beginning with MEBU or ZOLK, half of them chapter headings; or the
// same in UTF-8. The same kind, size and seed always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace manual_generator {

enum class Kind {
  // Each heading after a blank line, which the form feed takes the place of.
  prose,
  // Each heading right after a line longer than a piece, cut in the middle
  // of a character about half the time: the form feed then takes the place
  // of that line's last piece, and the first byte of the cut character goes
  // with it.
  long_lines_before_headings,
  // The prose kind in UTF-8, character for character: with the same seed,
  // the prose manual converted from Shift_JIS, for a run with /U.
  utf8_prose,
};

// 利用者マニュアル: the title of manual 0, which the headings hold.
inline const std::string title = "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";
inline const std::string utf8_title =
    "\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB";

/// The title that the headings of a kind hold.
inline const std::string& title_of(Kind kind) { return kind == Kind::utf8_prose ? utf8_title : title; }

/// Gives a manual line by line, so that a large one need not be held whole.
class Generator {
 public:
  explicit Generator(Kind kind, std::optional<std::uint64_t> seed = std::nullopt)
      : kind_(kind), random_{seed ? *seed * 2654435761u + 1 : 88172645463325252u} {}

  /// The next line with its CR LF; a heading comes together with the line
  /// before it.
  std::string next_line() {
    if (random_.below(200) != 0) return body_line() + "\r\n";
    // Each draw a statement of its own: the order in which the operands of
    // `+` are worked out is the compiler's choice.
    const std::string before = kind_ != Kind::long_lines_before_headings ? "" : prose_line(random_.between(256, 2000));
    const std::string rest = prose_line(20);
    const char* word = random_.below(2) == 0 ? "MEBU " : "ZOLK ";
    return before + "\r\n" + word + title_of(kind_) + " " + std::to_string(++chapter_) + " " + rest + "\r\n";
  }

 private:
  // Own generator and ranges, so that every standard library gives the same
  // manual.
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

  // Phrases of a manual, in Shift_JIS, and ASCII words that stand among them.
  static const std::vector<std::string>& phrases() {
    static const std::vector<std::string> all = {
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
    return all;
  }
  // The same phrases in UTF-8.
  static const std::vector<std::string>& utf8_phrases() {
    static const std::vector<std::string> all = {
        "\xE6\x96\x87\xE6\x9B\xB8\xE3\x82\x92\xE9\x96\x8B\xE3\x81\x8F\xE3\x81\xAB\xE3\x81\xAF",  // 文書を開くには
        "\xE3\x80\x8C\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x80\x8D\xE3\x83\xA1\xE3\x83\x8B"
        "\xE3\x83\xA5\xE3\x83\xBC\xE3\x81\x8B\xE3\x82\x89",  // 「ファイル」メニューから
        "\xE9\x81\xB8\xE3\x81\xB3\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82",  // 選びます。
        "\xE5\x8D\xB0\xE5\x88\xB7\xE3\x81\x99\xE3\x82\x8B\xE5\x89\x8D\xE3\x81\xAB\xE3\x80\x81",  // 印刷する前に、
        "\xE3\x83\x97\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xBF\xE3\x81\xAE\xE9\x9B\xBB\xE6\xBA\x90\xE3\x82\x92",  // プリンタの電源を
        "\xE7\xA2\xBA\xE3\x81\x8B\xE3\x82\x81\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84"
        "\xE3\x80\x82",  // 確かめてください。
        "\xE8\xA8\xAD\xE5\xAE\x9A\xE3\x81\xAF\xE8\x87\xAA\xE5\x8B\x95\xE3\x81\xA7\xE4\xBF\x9D\xE5\xAD\x98"
        "\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x99",  // 設定は自動で保存されます
        "\xE8\xA1\xA8\xE7\xA4\xBA",                          // 表示
        "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85",  // ｶﾀｶﾅ (half-width)
        "\xE3\x80\x81",                                      // 、
        "\xE3\x81\xAF",                                      // は
    };
    return all;
  }
  const std::vector<std::string>& kind_phrases() const { return kind_ == Kind::utf8_prose ? utf8_phrases() : phrases(); }

  static const std::vector<std::string>& words() {
    static const std::vector<std::string> all = {"MEBU", "ZOLK", "OK", "Enter", "F1", "C:\\MEBU", "1.0", "Shift_JIS"};
    return all;
  }

  // A line of prose opens with Japanese and stops near `target` bytes; the
  // ASCII words stand inside it.
  std::string prose_line(std::size_t target) {
    // A UTF-8 line stops where its Shift_JIS twin would, so that both kinds
    // make the same draws.
    const std::vector<std::string>& own = kind_phrases();
    std::size_t index = random_.below(phrases().size());
    std::string line = own[index];
    std::size_t twin_size = phrases()[index].size();
    while (twin_size < target) {
      if (random_.below(5) == 0) {
        const std::string& word = words()[random_.below(words().size())];
        line += word;
        line += ' ';
        twin_size += word.size() + 1;
      } else {
        index = random_.below(phrases().size());
        line += own[index];
        twin_size += phrases()[index].size();
      }
    }
    return line;
  }

  // The text of one line that is no heading: mostly short and middling
  // lines, some blank, one in a thousand longer than a piece.
  std::string body_line() {
    const std::size_t kind = random_.below(1000);
    if (kind < 1) return prose_line(random_.between(256, 2000));
    if (kind < 6) {
      const std::string rest = prose_line(random_.between(10, 60));
      return (random_.below(2) == 0 ? "MEBU " : "ZOLK ") + rest;
    }
    if (kind < 100) return "";
    if (kind < 400) return prose_line(random_.between(2, 30));
    if (kind < 850) return prose_line(random_.between(30, 70));
    return prose_line(random_.between(70, 150));
  }

  Kind kind_;
  Random random_;
  int chapter_ = 0;
};

/// A whole manual of at least `bytes` bytes: lines until there are enough.
inline std::string manual(std::size_t bytes, std::uint64_t seed, Kind kind = Kind::prose) {
  Generator generator(kind, seed);
  std::string text;
  while (text.size() < bytes) text += generator.next_line();
  return text;
}

}  // namespace manual_generator
