// The rules of reading, the heading test and the pass in their plainest
// form, written with no regard for speed, to check the real code against;
// for manuals in Shift_JIS and, under /U, in UTF-8.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

inline bool lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

/// The file's bytes up to its first 0x1A, each CR LF read as LF.
inline std::string translated(const std::string& file) {
  const std::string data = file.substr(0, file.find('\x1A'));
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) out += data[i];
  }
  return out;
}

/// The line pieces of a file: up to and including each LF, at most 255 bytes.
inline std::vector<std::string> pieces(const std::string& file) {
  const std::string text = translated(file);
  std::vector<std::string> result;
  std::string piece;
  for (char c : text) {
    piece += c;
    if (c == '\n' || piece.size() == 255) {
      result.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) result.push_back(piece);
  return result;
}

/// How many bytes the UTF-8 character at `text[i]` spans: a byte of
/// 0xC2-0xDF, 0xE0-0xEF or 0xF0-0xF4 followed by 1, 2 or 3 bytes of
/// 0x80-0xBF spans them all; every other byte, and a lead byte followed by
/// fewer, spans one.
inline std::size_t utf8_span(const std::string& text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
  for (std::size_t k = 1; k <= more; ++k) {
    if (i + k >= text.size()) return 1;
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (c < 0x80 || c > 0xBF) return 1;
  }
  return more + 1;
}

/// The characters of a NUL-terminated text as codes, a truncated Shift_JIS
/// one left out.
inline std::vector<std::uint32_t> characters(const char* text, bool utf8 = false) {
  std::vector<std::uint32_t> codes;
  if (utf8) {
    const std::string t(text);
    for (std::size_t i = 0; i < t.size();) {
      const std::size_t n = utf8_span(t, i);
      std::uint32_t code = 0;
      for (std::size_t k = 0; k < n; ++k) code = code * 256 + static_cast<unsigned char>(t[i + k]);
      codes.push_back(code);
      i += n;
    }
    return codes;
  }
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    if (lead_byte(*p)) {
      if (p[1] == 0) break;
      codes.push_back(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
      p += 2;
    } else {
      codes.push_back(*p++);
    }
  }
  return codes;
}

/// 1-based position of the first run of the pattern's characters among the
/// text's characters, 0 when there is none.
inline int find_position(const char* text, const char* pattern, bool utf8 = false) {
  const auto t = characters(text, utf8);
  const auto p = characters(pattern, utf8);
  for (std::size_t i = 0; i + p.size() <= t.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < p.size() && same; ++j) same = t[i + j] == p[j];
    if (same) return static_cast<int>(i + 1);
  }
  return 0;
}

inline bool heading(const std::string& piece, const std::string& title, bool utf8 = false) {
  const std::string text = piece.substr(0, piece.find('\0'));
  return (text.rfind("MEBU", 0) == 0 || text.rfind("ZOLK", 0) == 0) &&
         find_position(text.c_str(), title.c_str(), utf8) != 0;
}

inline const std::string byte_order_mark = "\xEF\xBB\xBF";

/// The translated text walked from its first byte: the size of the
/// character that starts at each byte, 0 inside a character.
inline std::vector<std::size_t> character_starts(const std::string& text, bool utf8) {
  std::vector<std::size_t> starts(text.size(), 0);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    if (utf8) {
      n = utf8_span(text, i);
    } else if (lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      n = 2;
    }
    starts[i] = n;
    i += n;
  }
  return starts;
}

/// Whether the character of `n` bytes at `text[i]` is a blank: 0x20, tab,
/// CR, LF, FF, or the full-width blank of the encoding.
inline bool blank(const std::string& text, std::size_t i, std::size_t n, bool utf8) {
  const std::string c = text.substr(i, n);
  if (c == " " || c == "\t" || c == "\r" || c == "\n" || c == "\f") return true;
  return c == (utf8 ? "\xE3\x80\x80" : "\x81\x40");
}

/// The 64 KiB from the first byte above 0x7F of the bytes read (up to the
/// 0x1A mark), judged as UTF-8 by the code points they decode to.
struct Judgement {
  bool judged = false;  // some byte is above 0x7F
  bool valid = true;
};

// Whether bytes [i, i + n) decode to one valid UTF-8 character.
inline bool valid_character(const std::string& s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  std::uint32_t cp;
  if (n == 2 && b(0) >= 0xC0 && b(0) < 0xE0) {
    cp = b(0) & 0x1Fu;
  } else if (n == 3 && b(0) >= 0xE0 && b(0) < 0xF0) {
    cp = b(0) & 0x0Fu;
  } else if (n == 4 && b(0) >= 0xF0 && b(0) < 0xF8) {
    cp = b(0) & 0x07u;
  } else {
    return false;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return false;
    cp = cp << 6 | (b(k) & 0x3Fu);
  }
  const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  return cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

/// The bytes the pass sees: the file's, CRs included, up to its first 0x1A.
inline std::string stored(const std::string& file) { return file.substr(0, file.find('\x1A')); }

/// The 64 KiB from the first byte above 0x7F, or nothing.
inline std::string window(const std::string& file) {
  const std::string data = stored(file);
  std::size_t first = 0;
  while (first < data.size() && static_cast<unsigned char>(data[first]) < 0x80) ++first;
  return first == data.size() ? std::string() : data.substr(first, 64 * 1024);
}

inline Judgement judge_utf8(const std::string& file) {
  const std::string judged = window(file);
  Judgement j;
  j.judged = !judged.empty();
  for (std::size_t i = 0; i < judged.size();) {
    const auto b = static_cast<unsigned char>(judged[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (i + n <= judged.size()) {
      if (!valid_character(judged, i, n)) j.valid = false;
      i += n;
      continue;
    }
    // Cut by the end, of the window or of the manual: valid where some
    // continuation bytes make the character whole.
    bool whole = false;
    const unsigned char edges[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF};
    const std::size_t missing = i + n - judged.size();
    for (std::size_t pick = 0; pick < 216 && !whole; ++pick) {
      std::string c = judged.substr(i);
      std::size_t r = pick;
      for (std::size_t k = 0; k < missing; ++k, r /= 6) c += static_cast<char>(edges[r % 6]);
      whole = valid_character(c, 0, n);
    }
    if (!whole) j.valid = false;
    break;
  }
  return j;
}

/// The window read as EUC-JP: every byte above 0x7F in a pair (or a
/// triple after 0x8F) of its rule, one cut by the end counted whole, and a
/// kana among the pairs.
inline bool looks_euc_jp(const std::string& file) {
  const std::string w = window(file);
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(w[i]); };
  const auto second = [&](std::size_t i) { return i >= w.size() || (at(i) >= 0xA1 && at(i) <= 0xFE); };
  bool kana = false;
  for (std::size_t i = 0; i < w.size();) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      ++i;
    } else if (b == 0x8E) {
      if (i + 1 < w.size() && (at(i + 1) < 0xA1 || at(i + 1) > 0xDF)) return false;
      i += 2;
    } else if (b == 0x8F) {
      if (!second(i + 1) || !second(i + 2)) return false;
      i += 3;
    } else if (b >= 0xA1 && b <= 0xFE) {
      if (!second(i + 1)) return false;
      if ((b == 0xA4 || b == 0xA5) && i + 1 < w.size() && at(i + 1) <= 0xF6) kana = true;
      i += 2;
    } else {
      return false;
    }
  }
  return kana;
}

/// The encodings the bytes look like, in the order of the program's
/// `EncodingVerdict`.
enum class Verdict { as_read, utf8, shift_jis, utf16_le, utf16_be, iso_2022_jp, euc_jp };

inline Verdict verdict(const std::string& file, bool utf8) {
  const std::string head = stored(file).substr(0, 64 * 1024);
  if (head.rfind("\xFF\xFE", 0) == 0) return Verdict::utf16_le;
  if (head.rfind("\xFE\xFF", 0) == 0) return Verdict::utf16_be;
  // U+0000 stands in no text: a file that holds it is no UTF-16 by its LFs.
  bool null_unit = false;
  for (std::size_t i = 0; i + 1 < head.size(); i += 2) null_unit = null_unit || (head[i] == '\0' && head[i + 1] == '\0');
  int little = 0, big = 0;
  for (std::size_t i = 0; i < head.size() && !null_unit; ++i) {
    if (head[i] != '\n') continue;
    if (i % 2 == 0 && i + 1 < head.size() && head[i + 1] == '\0' && ++little == 2) return Verdict::utf16_le;
    if (i % 2 == 1 && head[i - 1] == '\0' && ++big == 2) return Verdict::utf16_be;
  }
  const bool high = std::any_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (!high && (head.find("\x1B$B") != std::string::npos || head.find("\x1B$@") != std::string::npos)) {
    return Verdict::iso_2022_jp;
  }
  const Judgement j = judge_utf8(file);
  if (j.judged && j.valid) return utf8 ? Verdict::as_read : Verdict::utf8;
  if (j.judged && looks_euc_jp(file)) return Verdict::euc_jp;
  if (j.judged && utf8) return Verdict::shift_jis;
  return Verdict::as_read;
}

/// What the pass reports: the pieces replaced, those of them that took
/// text away, the judgement of the window as UTF-8, the verdict, and the
/// other title that the first piece holding one holds.
struct Result {
  std::size_t replaced = 0;
  std::size_t replaced_with_text = 0;
  bool looks_utf8 = false;
  bool looks_not_utf8 = false;
  Verdict verdict = Verdict::as_read;
  int other_title = -1;
  bool operator==(const Result&) const = default;
};

/// Whether the pass reads `file` as a byte-order mark and a manual after it:
/// under /U only, where the file's first bytes are the mark.
inline bool begins_with_mark(const std::string& file, bool utf8) {
  return utf8 && file.rfind(byte_order_mark, 0) == 0;
}

/// For each piece of a manual read from its first byte (a mark there being
/// text): -1 when it stays, 0 when the form-feed line takes its place, 1 when
/// it does and takes text away.
inline std::vector<int> replaced_pieces(const std::string& file, const std::string& title, bool utf8) {
  const std::vector<std::string> all = pieces(file);
  const std::string text = translated(file);
  const std::vector<std::size_t> starts = character_starts(text, utf8);
  std::vector<int> replaced(all.size(), -1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::size_t end = start + all[i].size();
    if (i + 1 < all.size() && heading(all[i + 1], title, utf8)) {
      bool with_text = false;
      std::size_t from = start;
      if (i > 0 && replaced[i - 1] < 0) {
        while (from > 0 && starts[from] == 0) --from;  // a cut character's first byte
      }
      for (std::size_t k = from; k < end; ++k) {
        if (starts[k] == 0) continue;
        if (!blank(text, k, starts[k], utf8)) with_text = true;
      }
      replaced[i] = with_text ? 1 : 0;
    }
    start = end;
  }
  return replaced;
}

/// The counts of `result` for a manual read from its first byte.
inline Result counts_from_first_byte(const std::string& file, const std::string& title, bool utf8) {
  Result r;
  for (int replaced : replaced_pieces(file, title, utf8)) {
    if (replaced >= 0) ++r.replaced;
    if (replaced > 0) ++r.replaced_with_text;
  }
  return r;
}

/// The pieces the pass replaces (those a heading follows), and which of them
/// took away a character that is no blank: one that begins in the piece, or
/// one cut before it whose first bytes go with it. Under /U a byte-order mark
/// at the start is invisible: the counts are those of the manual after it;
/// only the judgement sees the mark, a valid UTF-8 character of the file.
inline Result result(const std::string& file, const std::string& title, bool utf8 = false,
                     const std::vector<std::string>& others = {}) {
  const std::size_t skipped = begins_with_mark(file, utf8) ? byte_order_mark.size() : 0;
  Result r = counts_from_first_byte(file.substr(skipped), title, utf8);
  const Judgement j = judge_utf8(file);
  r.looks_utf8 = j.judged && j.valid;
  r.looks_not_utf8 = j.judged && !j.valid;
  r.verdict = verdict(file, utf8);
  // Pieces that would be headings of another row's title and are none of
  // the run's.
  for (const std::string& piece : pieces(file.substr(skipped))) {
    // After a heading of the run's title none is looked for.
    if (heading(piece, title, utf8)) break;
    for (std::size_t i = 0; i < others.size() && r.other_title < 0; ++i) {
      if (heading(piece, others[i], utf8)) r.other_title = static_cast<int>(i);
    }
    if (r.other_title >= 0) break;
  }
  return r;
}

/// How many pieces the pass replaces: those a heading follows.
inline std::size_t replaced(const std::string& file, const std::string& title, bool utf8 = false) {
  return result(file, title, utf8).replaced;
}

/// What the pass writes for a manual read from its first byte, a mark there
/// being text: each piece, or FF LF in place of a piece that a heading
/// follows, with every LF written as CR LF. When a replaced piece holds the
/// rest of a character whose first bytes end the piece written before it,
/// those first bytes are not written either.
inline std::string copy_from_first_byte(const std::string& file, const std::string& title, bool first, bool last,
                                        bool utf8) {
  const std::vector<std::string> all = pieces(file);
  const std::string text = translated(file);
  const std::vector<std::size_t> starts = character_starts(text, utf8);
  std::vector<std::string> written;
  std::vector<bool> replaced;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    offset += all[i].size();
    const bool replace = i + 1 < all.size() && heading(all[i + 1], title, utf8);
    // The piece before ends where this one begins: at offset - size.
    const std::size_t start = offset - all[i].size();
    if (replace && i > 0 && !replaced.back()) {
      std::size_t from = start;
      while (from > 0 && starts[from] == 0) --from;
      written.back().resize(written.back().size() - std::min(start - from, written.back().size()));
    }
    written.push_back(replace ? std::string("\f\n") : all[i]);
    replaced.push_back(replace);
  }
  std::string out;
  if (first) out += "\f";
  for (const std::string& w : written) {
    for (char c : w) {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  if (last) out += '\f';
  return out;
}

/// What the pass writes, as file bytes. Under /U a byte-order mark that
/// begins the file stays first, and what follows it is what the pass writes
/// for the manual after it: the mark moves no piece's edge.
inline std::string pass(const std::string& file, const std::string& title, bool first, bool last,
                        bool utf8 = false) {
  if (!begins_with_mark(file, utf8)) return copy_from_first_byte(file, title, first, last, utf8);
  return byte_order_mark + copy_from_first_byte(file.substr(byte_order_mark.size()), title, first, last, utf8);
}

/// One form feed of the copy as the listing (/L) reports it: /F's (kind 0),
/// a chapter's form-feed line (1), /B's (2). For a chapter, the replaced
/// piece and the heading piece after it: the line (counted from 1, each
/// ending at an LF of the translated text) and the piece within it (from 1)
/// of each, and its translated bytes before its LF.
struct Break {
  int kind = 1;
  std::size_t replaced_line = 0, replaced_piece = 0;
  bool replaced_held_text = false;
  std::string replaced = {};
  std::size_t heading_line = 0, heading_piece = 0;
  std::string heading = {};
  bool operator==(const Break&) const = default;
};

/// What the listing reports: its breaks in the copy's order, whether the
/// first piece is a heading, and the pass's result.
struct Listing {
  std::vector<Break> breaks;
  bool first_line_is_heading = false;
  Result result;
};

/// The listing of the run that `pass` writes: under /U a byte-order mark
/// that begins the file is no part of line 1.
inline Listing listing(const std::string& file, const std::string& title, bool first, bool last, bool utf8 = false) {
  const std::string manual = begins_with_mark(file, utf8) ? file.substr(byte_order_mark.size()) : file;
  const std::vector<std::string> all = pieces(manual);
  const std::vector<int> replaced = replaced_pieces(manual, title, utf8);
  const auto before_line_feed = [](const std::string& piece) {
    return piece.back() == '\n' ? piece.substr(0, piece.size() - 1) : piece;
  };
  Listing l;
  l.result = result(file, title, utf8);
  l.first_line_is_heading = !all.empty() && heading(all[0], title, utf8);
  if (first) l.breaks.push_back({.kind = 0});
  std::vector<std::size_t> lines, numbers;  // each piece's line and its number within it
  std::size_t line = 1, number = 1;
  for (const std::string& piece : all) {
    lines.push_back(line);
    numbers.push_back(number);
    if (piece.back() == '\n') {
      ++line;
      number = 1;
    } else {
      ++number;
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (replaced[i] < 0) continue;
    l.breaks.push_back({.kind = 1,
                        .replaced_line = lines[i],
                        .replaced_piece = numbers[i],
                        .replaced_held_text = replaced[i] > 0,
                        .replaced = before_line_feed(all[i]),
                        .heading_line = lines[i + 1],
                        .heading_piece = numbers[i + 1],
                        .heading = before_line_feed(all[i + 1])});
  }
  if (last) l.breaks.push_back({.kind = 2});
  return l;
}

}  // namespace reference
