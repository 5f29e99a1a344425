// The rules of reading, the heading test and the pass in their plainest
// form, written with no regard for speed, to check the real code against.
#pragma once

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

/// The characters of a NUL-terminated text as codes, a truncated one left out.
inline std::vector<std::uint16_t> characters(const char* text) {
  std::vector<std::uint16_t> codes;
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
inline int find_position(const char* text, const char* pattern) {
  const auto t = characters(text);
  const auto p = characters(pattern);
  for (std::size_t i = 0; i + p.size() <= t.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < p.size() && same; ++j) same = t[i + j] == p[j];
    if (same) return static_cast<int>(i + 1);
  }
  return 0;
}

inline bool heading(const std::string& piece, const std::string& title) {
  const std::string text = piece.substr(0, piece.find('\0'));
  return (text.rfind("MEBU", 0) == 0 || text.rfind("ZOLK", 0) == 0) && find_position(text.c_str(), title.c_str()) != 0;
}

/// How many pieces the pass replaces: those a heading follows.
inline std::size_t replaced(const std::string& file, const std::string& title) {
  const std::vector<std::string> all = pieces(file);
  std::size_t count = 0;
  for (std::size_t i = 1; i < all.size(); ++i) count += heading(all[i], title) ? 1 : 0;
  return count;
}

/// What the pass writes, as file bytes: each piece, or FF LF in place of a
/// piece that a heading follows, with every LF written as CR LF. When a
/// replaced piece holds the second byte of a character whose first byte ends
/// the piece written before it, that first byte is not written either.
inline std::string pass(const std::string& file, const std::string& title, bool first, bool last) {
  const std::vector<std::string> all = pieces(file);
  // Which bytes of the translated text begin a double-byte character, walked
  // from the first byte on (the walk of each line starts at a character).
  const std::string text = translated(file);
  std::vector<bool> begins_pair(text.size(), false);
  for (std::size_t i = 0; i < text.size();) {
    const bool pair = lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    begins_pair[i] = pair;
    i += pair ? 2 : 1;
  }
  std::vector<std::string> written;
  std::vector<bool> replaced;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    offset += all[i].size();
    const bool replace = i + 1 < all.size() && heading(all[i + 1], title);
    // The piece before ends where this one begins: at offset - size.
    const std::size_t start = offset - all[i].size();
    if (replace && i > 0 && !replaced.back() && begins_pair[start - 1]) written.back().pop_back();
    written.push_back(replace ? std::string("\f\n") : all[i]);
    replaced.push_back(replace);
  }
  std::string out = first ? "\f" : "";
  for (const std::string& w : written) {
    for (char c : w) {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  if (last) out += '\f';
  return out;
}

}  // namespace reference
