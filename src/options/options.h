// The run's switches: the Settings record and the parser that fills it from
// "ZOLKOPT" and from the command line. The parser prints nothing and ends
// nothing: it reports what it found, and its caller acts on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace options {

/// Longest /D text that `manual_directory` holds.
inline constexpr std::size_t directory_limit = 255;

struct Settings {
  std::int16_t document_index = 0;
  std::array<char, directory_limit + 1> manual_directory{'\\', '\0'};
  std::int16_t form_feed_first = 0;
  std::int16_t form_feed_last = 0;
  /// /U: the manual is UTF-8.
  std::int16_t utf8_manual = 0;
  /// /L: the run lists where the copy's form feeds would stand and makes no
  /// copy.
  std::int16_t list_breaks = 0;
};

enum class ParseOutcome : std::int16_t { none = 0, applied = 1, help = 99 };

/// What applying a list of words came to: the outcome of its last switch
/// word, or, when `invalid_word` is set, the first word that is no valid
/// switch, from its "/" or "-" on; the words after it were not looked at.
struct SwitchReport {
  ParseOutcome outcome = ParseOutcome::none;
  const char* invalid_word = nullptr;
  /// Whether the help request of `outcome` came as ZOLK's own word, --help,
  /// rather than as a DOS switch (/? or /H).
  bool long_help = false;
};

/// Cuts the words of a "ZOLKOPT" value in place, from `cursor` on: blanks
/// (0x20) alone separate them, and the blank after each word becomes a NUL.
/// Stores up to `words.size()` references and returns their number; `cursor`
/// moves past what was taken, so that a further call goes on with the rest.
/// 0 once only blanks remain.
std::size_t split_option_string(char*& cursor, std::span<char*> words);

/// Cuts a command line that arrives as one text (as on DOS and Windows) into
/// words, in place, from `cursor` on: blanks and tabs separate them; a
/// stretch in double quotes may hold blanks and tabs, and the quotes are
/// dropped; 2n backslashes before a quote give n backslashes and the quote
/// opens or closes a stretch, 2n+1 give n and a quote of the text; other
/// backslashes stand; a Shift_JIS double-byte character is never cut or read
/// as a quote or backslash. Stores up to `words.size()` references and
/// returns their number; `cursor` moves past what was taken.
std::size_t split_command_line(char*& cursor, std::span<char*> words);

/// Whether `word` is a switch word: one that begins with "/" or "-". Every
/// other word is passed over.
bool is_switch_word(const char* word);

/// Applies the switch words of `words` to `settings` in order. Words that do
/// not begin with "/" or "-" are passed over. Stops at the first invalid
/// one; the settings made before it stay made. A help request is only
/// reported.
SwitchReport parse_switches(std::span<char* const> words, Settings& settings);

/// Value of the environment entry named `name`, or nullptr. Names are
/// compared byte for byte, or with ASCII letters folded when `ignore_case`
/// (as Windows compares them). The first matching entry counts.
const char* find_environment_value(char* const* environment, const char* name, bool ignore_case = false);

}  // namespace options
