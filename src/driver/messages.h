// What a run says: every text of the program (the banner, the usage text,
// the document table's, the messages and the terminal's lines), the words a
// sentence takes from its host, the failures with the message, status and
// path of each, and the one way a sentence is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "textio/textio.h"

namespace driver {

/// Every text is Shift_JIS; where a sentence holds "%s", something is put in
/// its place as the sentence is written (`say`).
namespace text {
extern const char banner[];
extern const char usage[];
extern const char version_line[];
extern const char version_word[];
extern const char option_variable[];

// Fixed messages: the same on every stream.
extern const char invalid_switch[];
extern const char no_such_document[];
extern const char output_exists[];
extern const char input_not_found[];
extern const char cannot_write[];
extern const char cannot_read[];
extern const char processing[];
extern const char completed[];

// Lines a terminal alone shows: the reason and next step after a message,
// the words passed over, what a run did.
extern const char tried_to_open[];
extern const char tried_to_write[];
extern const char is_directory[];
extern const char is_fifo[];
extern const char is_device[];
extern const char is_no_file[];
extern const char changed_while_read[];
extern const char earlier_output_hint[];
extern const char may_be_incomplete[];
extern const char stale_removed[];
extern const char usage_hint[];
extern const char from_option_variable[];
extern const char powershell_option_variable[];
extern const char passed_over[];
extern const char list_separator[];
extern const char read_by[];
extern const char read_by_in_folder[];
extern const char in_current_folder[];
extern const char folder_without_separator[];
extern const char quote_in_folder[];
extern const char replaced_lines[];
extern const char replaced_with_text[];
extern const char looks_utf8[];
extern const char looks_shift_jis[];
extern const char no_heading[];
extern const char table_row[];
extern const char full_stop[];
extern const char line_end[];

// --help's lines after the usage text, and the break listing of /L.
extern const char usage_more[];
extern const char listing_unwritable[];
extern const char list_first_group[];
extern const char list_last_group[];
extern const char list_group_break[];
extern const char list_heading_mark[];
extern const char list_lost_mark[];
extern const char list_closing[];
extern const char list_first[];
extern const char list_last[];
extern const char list_chapter[];
extern const char list_lost_text[];
extern const char line_label[];
extern const char piece_label[];
extern const char list_no_copy[];
extern const char list_no_copy_by_variable[];
extern const char list_looks_utf8[];
extern const char list_looks_shift_jis[];
extern const char list_no_heading[];
extern const char listed_by[];
extern const char system_reason[];
extern const char document_rows[];
extern const char looks_other_encoding[];
extern const char list_looks_other_encoding[];
extern const char other_title[];
extern const char rows_and[];
extern const char name_not_in_code_page[];
extern const char quote_folder_with_blank[];
extern const char folder_with_blank_in_variable[];
}  // namespace text

/// The words a sentence takes from the host it runs on.
struct HostWords {
  const char* current_folder;          // the /D text of the current folder
  const char* help_switch;             // what shows the usage text
  const char* show_option_variable;    // the shell's command that shows ZOLKOPT
  const char* clear_option_variable;   // and the one that clears it
  const char* folder_separator;        // what ends a /D text that names a folder
  bool backslash_quotes;               // \" in a command line is a quote, not the end of a folder
  bool two_shells;                     // cmd and PowerShell, which set variables each its own way
  bool question_mark_is_lost;          // a "?" in a name stands for a character the code page lacks
};
extern const HostWords host_words;

/// What a step of the run can fail at.
enum class Failure : std::uint8_t {
  none,
  invalid_switch,
  no_such_document,
  earlier_output,
  manual_not_found,
  manual_unreadable,
  manual_changed,
  copy_unwritable,
  listing_unwritable,
};

/// What a failure's message names in place of its "%s": nothing, the word as
/// typed, the manual's path as built, or the output's.
enum class Concern : std::uint8_t { none, word, manual, output };

/// One row of the table of failures.
struct FailureRow {
  const char* message;
  int status;
  Concern concern;
  bool quiet_when_pipe_closed = false;  // no message when the reader went away
};

/// The message, exit status and concern of `failure`.
const FailureRow& failure_row(Failure failure);

/// The exit status of a run that did what it was asked.
inline constexpr int status_done = 0;

/// What stands in a sentence's "%s": the program's own text, text that came
/// from outside (a path, a word, a name), which a terminal shows with its
/// control bytes escaped, or the host's description of an error.
struct Fill {
  enum class Kind : std::uint8_t { own, outside, system_error } kind;
  const char* text;
  int error;
};
inline Fill own(const char* text) { return {Fill::Kind::own, text, 0}; }
inline Fill outside(const char* text) { return {Fill::Kind::outside, text, 0}; }
inline Fill system_error(int error) { return {Fill::Kind::system_error, nullptr, error}; }

/// Writes `sentence` to `stream`, each "%s" in turn replaced by the next of
/// `fills`; a "%s" without a fill is left out. False when a write failed.
bool say(textio::TextStream& stream, const char* sentence, std::initializer_list<Fill> fills = {});

/// `sentence` with each "%s" replaced by the next of `fills`, all of them the
/// program's own text, into `buffer` of `size` bytes (cut to fit, always
/// NUL-terminated): for a part of a line whose width must be known. Its length.
std::size_t compose(char* buffer, std::size_t size, const char* sentence, std::initializer_list<const char*> fills);

}  // namespace driver
