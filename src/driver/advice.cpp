#include "driver/advice.h"

#include <cstdio>
#include <cstring>

#include "driver/dos_path.h"
#include "sjis/sjis.h"

namespace driver {
namespace {

// A table file's name without its padding: "MEBU    .DOC" is MEBU.DOC.
struct FileName {
  char text[13];
};
FileName unpadded(const char* padded) {
  FileName name{};
  std::size_t length = 0;
  for (const char* p = padded; *p != '\0' && length < sizeof name.text - 1; ++p) {
    if (*p != ' ') name.text[length++] = *p;
  }
  return name;
}

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && sjis::folded_ascii(*a) == sjis::folded_ascii(*b); ++a, ++b) {
  }
  return sjis::folded_ascii(*a) == sjis::folded_ascii(*b);
}

// The row of the document table whose file `word` names, case-blind and
// whatever folder it names, or -1.
int document_named(const char* word) {
  const PathParts parts = split_path(word);
  char name[part_capacity * 2];
  std::snprintf(name, sizeof name, "%s%s", parts.base_name.data(), parts.extension.data());
  for (std::size_t i = 0; i < document_count; ++i) {
    if (same_ignoring_case(name, unpadded(document_table[i].file_name).text)) return static_cast<int>(i);
  }
  return -1;
}

// Whether the DOS path `dos_path` names an entry of the kind `kind`, looked
// up as the run looks up its manual.
bool names_a(const char* dos_path, NameKind kind) {
  NativeDirectory folder;
  PathText name;
  const bool found = open_native_directory(dos_path, folder) == Lookup::found &&
                     native_name(folder, dos_path, name) == Lookup::found && kind_of_target(folder, name.data()) == kind;
  close_native_directory(folder);
  return found;
}

// What a name that opens but is no file is; nullptr for a file, or for no
// name at all.
const char* what_it_is(NameKind kind) {
  switch (kind) {
    case NameKind::directory:
      return text::is_directory;
    case NameKind::fifo:
      return text::is_fifo;
    case NameKind::device:
      return text::is_device;
    case NameKind::other:
      return text::is_no_file;
    default:
      return nullptr;
  }
}

// The native name of the file a failure concerns: the manual's or the copy's.
const char* native_name_of(const Run& run, bool manual) {
  return (manual ? run.native_input_name : run.native_output_name).data();
}

// The native path of the manual or the copy, as a user is shown it.
struct Shown {
  char path[shown_path_capacity];
};
Shown shown(const Run& run, bool manual) {
  Shown s;
  shown_path(run.directory, native_name_of(run, manual), s.path);
  return s;
}

// The native path that was tried and why it failed: `reason` where it is
// known, else what a name that opens but is no file is, else the system's
// words for `error`.
void explain(textio::TextStream& err, const Run& run, bool manual, int error, const char* reason = nullptr) {
  const char* what = reason != nullptr ? reason : what_it_is(kind_of_target(run.directory, native_name_of(run, manual)));
  say(err, manual ? text::tried_to_open : text::tried_to_write,
      {outside(shown(run, manual).path), what != nullptr ? own(what) : system_error(error)});
}

// Where a bad switch of "ZOLKOPT" came from, since it reads as if typed, and
// how to see the usage, by the name the program was run by.
void tell_usage(textio::TextStream& err, const Run& run, Source source) {
  textio::write_text(err, text::line_end);
  if (source == Source::option_variable) {
    say(err, text::from_option_variable,
        {own(host_words.show_option_variable), own(host_words.clear_option_variable),
         own(host_words.two_shells ? text::powershell_option_variable : "")});
  }
  say(err, text::usage_hint, {outside(run.program_name), own(host_words.help_switch)});
}

// The /D switch that names `folder` (a DOS folder text with its final
// separator): the host's separator at its end, or, where it holds a blank,
// quoted and ended by "/", since a quote after "\" would not end it.
struct FolderSwitch {
  char text[options::directory_limit + 8];
};
FolderSwitch folder_switch(const char* folder) {
  FolderSwitch s;
  std::size_t length = std::strlen(folder);
  if (length > 0 && is_separator(folder[length - 1])) --length;
  const int shown = static_cast<int>(length);
  if (std::memchr(folder, ' ', length) != nullptr) {
    std::snprintf(s.text, sizeof s.text, "\"/D=%.*s/\"", shown, folder);
  } else {
    std::snprintf(s.text, sizeof s.text, "/D=%.*s%s", shown, folder, host_words.folder_separator);
  }
  return s;
}

// After a manual that was not found, the likeliest slip and its remedy, if
// one fits: a /D text holding a quote, where the command line reads the \"
// that ends "/D=C:\my manuals\" as one; a /D text that names a folder but runs
// into the file name for want of its final separator; no /D at all, with the
// manual in the current folder, as a user of cp expects. On Windows a "?"
// first: it stands for a character of the name that the code page lacks,
// and no folder of that name can be found.
void suggest_folder(textio::TextStream& err, const Run& run) {
  const char* typed = run.settings.manual_directory.data();
  if (host_words.question_mark_is_lost && std::strchr(typed, '?') != nullptr) {
    say(err, text::name_not_in_code_page, {outside(typed)});
    return;
  }
  if (host_words.backslash_quotes && std::strchr(typed, '"') != nullptr) {
    char quoted[options::directory_limit + 8] = "\"/D=";
    std::size_t length = std::strlen(quoted);
    for (const char* p = typed; *p != '\0'; ++p) {
      if (*p != '"') quoted[length++] = *p;
    }
    // A final "\" would quote the closing quote again; "/" ends the folder.
    quoted[length] = '\0';
    if (length > 4 && quoted[length - 1] == '\\' && split_path(quoted).base_name[0] == '\0') --length;
    std::memcpy(quoted + length, "/\"", 3);
    say(err, text::quote_in_folder, {outside(quoted)});
    return;
  }
  const PathParts parts = split_path(typed);
  const bool runs_into_name = parts.base_name[0] != '\0' || parts.extension[0] != '\0';
  if (runs_into_name && names_a(typed, NameKind::directory)) {
    say(err, text::folder_without_separator, {outside(typed), outside(folder_switch(typed).text)});
    return;
  }
  if (std::strcmp(typed, "\\") != 0 || run.document == nullptr) return;
  PathText here_input;
  PathText here_output;
  build_paths(host_words.current_folder, run.document->file_name, here_input, here_output);
  if (!names_a(here_input.data(), NameKind::file)) return;
  say(err, text::in_current_folder, {own(unpadded(run.document->file_name).text), own(host_words.current_folder)});
}

// The rows of the document table but `but` (none for nullptr), each with
// the /T that reads it, and the full stop.
void list_documents(textio::TextStream& out, const DocumentEntry* but) {
  bool first = true;
  for (std::size_t i = 0; i < document_count; ++i) {
    if (&document_table[i] == but) continue;
    char number[24];
    std::snprintf(number, sizeof number, "%zu", i);
    if (!first) textio::write_text(out, text::list_separator);
    say(out, text::table_row, {own(number), own(unpadded(document_table[i].file_name).text)});
    first = false;
  }
  textio::write_text(out, text::full_stop);
}

// Where a word names a file of the document table, the /T that reads it,
// and the /D too where the word names a folder that holds that file.
void tell_row_of(textio::TextStream& err, const char* word, int row) {
  char number[4];
  std::snprintf(number, sizeof number, "%d", row);
  const PathParts parts = split_path(word);
  if (parts.directory[0] != '\0' && names_a(word, NameKind::file)) {
    char folder[part_capacity + 4];
    std::snprintf(folder, sizeof folder, "%s%s", parts.drive.data(), parts.directory.data());
    say(err, text::read_by_in_folder, {outside(folder_switch(folder).text), own(number)});
    return;
  }
  say(err, text::read_by, {own(number)});
}

// Where the words after the /D word `words[at]` that are no switches, joined
// to its text by single blanks, name a folder (looked up as the run looks up
// its manual): that folder's text, the most words that do, in `joined`;
// else nullptr. A shell cut it there, at a blank that was not quoted.
const char* folder_with_blank_at(std::span<char* const> words, std::size_t at, const char* invalid_word,
                                 PathText& joined) {
  const char* word = words[at];
  if (sjis::folded_ascii(word[1]) != 'd') return nullptr;
  const char* typed = word + 2;
  if (*typed == '=' || *typed == ':') ++typed;
  std::size_t length = std::strlen(typed);
  if (length >= joined.size()) return nullptr;
  std::memcpy(joined.data(), typed, length + 1);
  std::size_t found = 0;  // the length of the longest text that names a folder
  for (std::size_t next = at + 1; next < words.size() && words[next] != invalid_word; ++next) {
    if (options::is_switch_word(words[next])) break;
    const std::size_t more = std::strlen(words[next]);
    if (length + 1 + more >= joined.size()) break;
    joined[length] = ' ';
    std::memcpy(joined.data() + length + 1, words[next], more + 1);
    length += 1 + more;
    // The folder itself, without the separator that may end its text.
    PathText folder;
    std::memcpy(folder.data(), joined.data(), length + 1);
    if (is_separator(folder[length - 1])) folder[length - 1] = '\0';
    if (names_a(folder.data(), NameKind::directory)) found = length;
  }
  if (found == 0) return nullptr;
  joined[found] = '\0';
  return joined.data();
}

// Where the manual's bytes name an encoding other than the one it was read
// in: that line in place of the one of no heading. True when one was said.
bool tell_encoding(textio::TextStream& out, encoding::EncodingVerdict verdict, bool listing) {
  using encoding::EncodingVerdict;
  // What the line names, and iconv's name for it: "UTF-16" reads the mark
  // that tells the byte order, and takes big-endian without one.
  const char* name = nullptr;
  const char* converter = nullptr;
  switch (verdict) {
    case EncodingVerdict::utf8:
      textio::write_text(out, listing ? text::list_looks_utf8 : text::looks_utf8);
      return true;
    case EncodingVerdict::shift_jis:
      textio::write_text(out, listing ? text::list_looks_shift_jis : text::looks_shift_jis);
      return true;
    case EncodingVerdict::utf16_le:
    case EncodingVerdict::utf16_be:
      name = converter = "UTF-16";
      break;
    case EncodingVerdict::iso_2022_jp:
      name = converter = "ISO-2022-JP";
      break;
    case EncodingVerdict::euc_jp:
      name = converter = "EUC-JP";
      break;
    case EncodingVerdict::as_read:
      return false;
  }
  say(out, listing ? text::list_looks_other_encoding : text::looks_other_encoding, {own(name), own(converter)});
  return true;
}

// No heading of the run's title, but a line that would be a heading of
// another row's: that title, every row that has it with its /T, and the
// title of the file in use.
void tell_other_title(textio::TextStream& out, const Run& run, int other) {
  if (other < 0) return;
  const OtherTitles others = other_titles_of(run);
  if (static_cast<std::size_t>(other) >= others.count) return;
  const bool utf8 = run.settings.utf8_manual != 0;
  char rows[96] = {};
  std::size_t length = 0;
  for (std::size_t i = 0; i < document_count; ++i) {
    const DocumentEntry& row = document_table[i];
    if (std::strcmp(utf8 ? row.utf8_title : row.title, others.titles[other]) != 0) continue;
    char number[24];
    std::snprintf(number, sizeof number, "%zu", i);
    if (length > 0) length += compose(rows + length, sizeof rows - length, text::rows_and, {});
    length += compose(rows + length, sizeof rows - length, text::table_row, {number, unpadded(row.file_name).text});
  }
  // The title in Shift_JIS, as every message names it.
  const char* shown = others.titles[other];
  for (const DocumentEntry& row : document_table) {
    if (std::strcmp(utf8 ? row.utf8_title : row.title, shown) == 0) shown = row.title;
  }
  say(out, text::other_title, {own(shown), own(rows), own(run.chosen_title)});
}

}  // namespace

void advise_failure(textio::TextStream& err, const Run& run, const Outcome& outcome) {
  switch (outcome.failure) {
    case Failure::invalid_switch:
      tell_usage(err, run, outcome.source);
      break;
    case Failure::earlier_output:
      say(err, text::earlier_output_hint, {outside(shown(run, false).path)});
      break;
    case Failure::manual_not_found:
      explain(err, run, true, outcome.error);
      suggest_folder(err, run);
      break;
    case Failure::manual_unreadable:
      explain(err, run, true, outcome.error);
      break;
    case Failure::manual_changed:
      explain(err, run, true, outcome.error, text::changed_while_read);
      break;
    case Failure::copy_unwritable:
      explain(err, run, false, outcome.error);
      break;
    case Failure::listing_unwritable:
      say(err, text::system_reason, {system_error(outcome.error)});
      break;
    case Failure::no_such_document:
      textio::write_text(err, text::line_end);
      say(err, text::document_rows);
      list_documents(err, nullptr);
      break;
    case Failure::none:
      break;
  }
  // After a second fault: the file at the output's name may not be the
  // whole copy.
  if (run.pending_output.name_left) say(err, text::may_be_incomplete, {outside(shown(run, false).path)});
}

void advise_passed_over(textio::TextStream& err, std::span<char* const> words, const char* invalid_word,
                        Source source) {
  bool any = false;
  const char* lost_characters = nullptr;  // a word with a "?" for what the code page lacks
  const char* folder_with_blank = nullptr;
  PathText joined;
  for (std::size_t i = 0; i < words.size() && words[i] != invalid_word; ++i) {
    const char* word = words[i];
    if (options::is_switch_word(word)) {
      if (folder_with_blank == nullptr) folder_with_blank = folder_with_blank_at(words, i, invalid_word, joined);
      continue;
    }
    if (source != Source::command_line) continue;
    textio::write_text(err, any ? text::list_separator : text::passed_over);
    textio::write_user_text(err, word);
    if (const int row = document_named(word); row >= 0) tell_row_of(err, word, row);
    if (host_words.question_mark_is_lost && lost_characters == nullptr && std::strchr(word, '?') != nullptr) {
      lost_characters = word;
    }
    any = true;
  }
  if (any) textio::write_text(err, text::line_end);
  if (lost_characters != nullptr) say(err, text::name_not_in_code_page, {outside(lost_characters)});
  if (folder_with_blank == nullptr) return;
  const FolderSwitch quoted = folder_switch(folder_with_blank);
  say(err, source == Source::command_line ? text::quote_folder_with_blank : text::folder_with_blank_in_variable,
      {outside(quoted.text)});
}

void advise_stale_removed(textio::TextStream& err, int removed) {
  if (removed <= 0) return;
  char count[24];
  std::snprintf(count, sizeof count, "%d", removed);
  say(err, text::stale_removed, {own(count)});
}

void advise_completion(textio::TextStream& out, const Run& run, const pagination::PassResult& result) {
  char count[24];
  if (result.replaced > 0) {
    std::snprintf(count, sizeof count, "%zu", result.replaced);
    say(out, text::replaced_lines, {own(count)});
    if (result.replaced_with_text > 0) {
      std::snprintf(count, sizeof count, "%zu", result.replaced_with_text);
      say(out, text::replaced_with_text, {own(count)});
      textio::write_text(out, text::listed_by);
    }
    textio::write_text(out, text::line_end);
    return;
  }
  // The manual in another encoding, as its bytes look, or no heading at
  // all, perhaps only none of this manual's title.
  if (tell_encoding(out, result.verdict, false)) return;
  say(out, text::no_heading, {own(run.chosen_title)});
  list_documents(out, run.document);
  tell_other_title(out, run, result.other_title);
}

void advise_listing(textio::TextStream& out, const Run& run, const pagination::PassResult& result,
                    std::size_t chapters) {
  if (chapters > 0 || result.first_line_is_heading) return;
  if (tell_encoding(out, result.verdict, true)) return;
  say(out, text::list_no_heading, {own(run.chosen_title)});
  list_documents(out, run.document);
  tell_other_title(out, run, result.other_title);
}

OtherTitles other_titles_of(const Run& run) {
  OtherTitles others;
  const bool utf8 = run.settings.utf8_manual != 0;
  const char* own_title = utf8 ? run.document->utf8_title : run.document->title;
  for (const DocumentEntry& row : document_table) {
    const char* title = utf8 ? row.utf8_title : row.title;
    bool known = std::strcmp(title, own_title) == 0;
    for (std::size_t i = 0; i < others.count && !known; ++i) known = std::strcmp(others.titles[i], title) == 0;
    if (!known) others.titles[others.count++] = title;
  }
  return others;
}

}  // namespace driver
