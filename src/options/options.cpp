#include "options/options.h"

#include <cstring>

#include "sjis/sjis.h"

namespace options {
namespace {

constexpr char blank = ' ';

// A value joined with "=" or ":" loses one of them.
const char* value_of(const char* suffix) {
  return (suffix[0] == '=' || suffix[0] == ':') ? suffix + 1 : suffix;
}

// Blanks and tabs, one sign, then digits up to the first other byte; the
// value wraps at 16 bits as the record's field does.
std::int16_t read_number(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<std::uint16_t>(value * 10u + (*p - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

// /F, /B, /U and /L: nothing or "+" turns the flag on, "-" off; only the first
// byte of the suffix counts.
bool set_flag(const char* suffix, std::int16_t& flag) {
  if (suffix[0] == '\0' || suffix[0] == '+') {
    flag = 1;
  } else if (suffix[0] == '-') {
    flag = 0;
  } else {
    return false;
  }
  return true;
}

bool set_directory(const char* suffix, Settings& target) {
  const char* value = value_of(suffix);
  const std::size_t length = std::strlen(value);
  if (length > directory_limit) return false;
  if (length == 0) value = "\\";
  std::memcpy(target.manual_directory.data(), value, std::strlen(value) + 1);
  return true;
}

// The word every Unix user tries first.
constexpr char long_help[] = "--help";

// Applies one switch word; false when it is invalid.
bool apply_switch(const char* word, Settings& target, ParseOutcome& outcome) {
  if (std::strcmp(word, long_help) == 0) {
    outcome = ParseOutcome::help;
    return true;
  }
  const char letter = sjis::folded_ascii(word[1]);
  const char* suffix = letter == '\0' ? word + 1 : word + 2;
  bool valid = true;
  switch (letter) {
    case '?':
    case 'h':
      outcome = ParseOutcome::help;
      return true;
    case 'f':
      valid = set_flag(suffix, target.form_feed_first);
      break;
    case 'b':
      valid = set_flag(suffix, target.form_feed_last);
      break;
    case 'u':
      valid = set_flag(suffix, target.utf8_manual);
      break;
    case 'l':
      valid = set_flag(suffix, target.list_breaks);
      break;
    case 'd':
      valid = set_directory(suffix, target);
      break;
    case 't':
      target.document_index = read_number(value_of(suffix));
      break;
    default:
      valid = false;
  }
  if (valid) outcome = ParseOutcome::applied;
  return valid;
}

}  // namespace

std::size_t split_option_string(char*& cursor, std::span<char*> words) {
  std::size_t count = 0;
  char* p = cursor;
  while (count < words.size()) {
    while (*p == blank) ++p;
    if (*p == '\0') break;
    words[count++] = p;
    while (*p != blank && *p != '\0') ++p;
    if (*p == blank) *p++ = '\0';
  }
  cursor = p;
  return count;
}

std::size_t split_command_line(char*& cursor, std::span<char*> words) {
  std::size_t count = 0;
  char* in = cursor;
  while (count < words.size()) {
    while (*in == ' ' || *in == '\t') ++in;
    if (*in == '\0') break;
    // The word is written over the text it was read from, never ahead of it.
    char* out = in;
    words[count++] = out;
    bool quoted = false;
    while (*in != '\0' && (quoted || (*in != ' ' && *in != '\t'))) {
      if (sjis::character_size(in) == 2) {
        *out++ = *in++;
        *out++ = *in++;
      } else if (*in == '\\') {
        std::size_t backslashes = 0;
        while (*in == '\\') {
          ++backslashes;
          ++in;
        }
        if (*in == '"') {
          for (std::size_t i = 0; i < backslashes / 2; ++i) *out++ = '\\';
          if (backslashes % 2 == 1) {
            *out++ = '"';
          } else {
            quoted = !quoted;
          }
          ++in;
        } else {
          for (std::size_t i = 0; i < backslashes; ++i) *out++ = '\\';
        }
      } else if (*in == '"') {
        quoted = !quoted;
        ++in;
      } else {
        *out++ = *in++;
      }
    }
    const bool more = *in != '\0';
    *out = '\0';
    if (more) ++in;
  }
  cursor = in;
  return count;
}

bool is_switch_word(const char* word) { return word[0] == '/' || word[0] == '-'; }

SwitchReport parse_switches(std::span<char* const> words, Settings& settings) {
  SwitchReport report;
  for (const char* word : words) {
    if (!is_switch_word(word)) continue;
    if (!apply_switch(word, settings, report.outcome)) {
      report.invalid_word = word;
      return report;
    }
    report.long_help = report.outcome == ParseOutcome::help && std::strcmp(word, long_help) == 0;
  }
  return report;
}

const char* find_environment_value(char* const* environment, const char* name, bool ignore_case) {
  const std::size_t length = std::strlen(name);
  for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const char* e = *entry;
    std::size_t i = 0;
    while (i < length && e[i] != '\0' &&
           (e[i] == name[i] || (ignore_case && sjis::folded_ascii(e[i]) == sjis::folded_ascii(name[i])))) {
      ++i;
    }
    if (i == length && e[length] == '=') return e + length + 1;
  }
  return nullptr;
}

}  // namespace options
