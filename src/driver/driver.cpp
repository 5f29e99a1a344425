#include "driver/driver.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/dos_paths.h"
#include "driver/safe_output.h"
#include "host/host.h"
#include "options/options.h"
#include "pagination/pagination.h"
#include "textio/textio.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace driver {
namespace {

// Every text below is Shift_JIS; the Japanese is given in the comment above.
// ZOLK MEBUマニュアル^L挿入プログラム  Release 1.0
constexpr char banner[] =
    "ZOLK MEBU\x83}\x83j\x83\x85\x83" "A\x83\x8B^L\x91}\x93\xFC\x83v\x83\x8D\x83O\x83\x89\x83\x80  Release 1.0\n"
    "Copyright (c) 2026 The ZOLK developers\n"
    "Free software under the MIT License\n"
    "\n";

constexpr char usage[] =
    "     usage ZOLK [/T=n] [/F] [/B] [/D=dir]\n"
    // options: /T=n   対象となるドキュメントを指定します.
    "           options: /T=n   \x91\xCE\x8F\xDB\x82\xC6\x82\xC8\x82\xE9\x83h\x83L\x83\x85\x83\x81\x83\x93"
    "\x83g\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xDC\x82\xB7.\n"
    // 0: MEBU    .DOC (ディフォルト)
    "                               0: MEBU    .DOC (\x83" "f\x83" "B\x83t\x83H\x83\x8B\x83g)\n"
    "                               1: README  .DOC\n"
    "                               2: READ1ST .DOC\n"
    "                               3: UPDATE  .DOC\n"
    "                               4: ZOLK    .DOC\n"
    // /F     先頭にも^Lを入れる.
    "                    /F     \x90\xE6\x93\xAA\x82\xC9\x82\xE0^L\x82\xF0\x93\xFC\x82\xEA\x82\xE9.\n"
    // /B     末尾にも^Lを入れる.
    "                    /B     \x96\x96\x94\xF6\x82\xC9\x82\xE0^L\x82\xF0\x93\xFC\x82\xEA\x82\xE9.\n"
    // /D=dir マニュアルのあるディレクトリィ
    "                    /D=dir \x83}\x83j\x83\x85\x83" "A\x83\x8B\x82\xCC\x82\xA0\x82\xE9\x83" "f\x83"
    "B\x83\x8C\x83N\x83g\x83\x8A\x83" "B\n";

// オープション %s は不正です.
constexpr char invalid_switch_before[] = "\x83I\x81[\x83v\x83V\x83\x87\x83\x93 ";
constexpr char invalid_switch_after[] = " \x82\xCD\x95s\x90\xB3\x82\xC5\x82\xB7.";
// 指定のドキュメントはありません.
constexpr char no_such_document[] =
    "\x8Ew\x92\xE8\x82\xCC\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1.";
// %s が存在します.
constexpr char output_exists[] = " \x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB7.\n";
// %s が見つかりません.
constexpr char input_not_found[] = " \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n";
// %s を書き込む事が出来ません.
constexpr char cannot_write[] =
    " \x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDE\x8E\x96\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1.\n";
// %s を読み込む事が出来ません.
constexpr char cannot_read[] =
    " \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDE\x8E\x96\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1.\n";
// %s を処理しています.
constexpr char processing[] = " \x82\xF0\x8F\x88\x97\x9D\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7.\n";
// %s が出来上がりました.
constexpr char completed[] = " \x82\xAA\x8Fo\x97\x88\x8F\xE3\x82\xAA\x82\xE8\x82\xDC\x82\xB5\x82\xBD.\n";

// Shown only on a terminal, where a person reads them: one line after a
// message with the reason and the next step. Files and pipes get the
// messages alone.
// 開こうとしたファイル:
constexpr char tried_to_open[] = "\x8AJ\x82\xB1\x82\xA4\x82\xC6\x82\xB5\x82\xBD\x83t\x83@\x83" "C\x83\x8B: ";
// 書こうとしたファイル:
constexpr char tried_to_write[] = "\x8F\x91\x82\xB1\x82\xA4\x82\xC6\x82\xB5\x82\xBD\x83t\x83@\x83" "C\x83\x8B: ";
// ディレクトリです
constexpr char is_directory[] = "\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC5\x82\xB7";
// FIFO です
constexpr char is_fifo[] = "FIFO \x82\xC5\x82\xB7";
// デバイスです
constexpr char is_device[] = "\x83" "f\x83o\x83" "C\x83X\x82\xC5\x82\xB7";
// 通常のファイルではありません
constexpr char is_no_file[] = "\x92\xCA\x8F\xED\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
//  を削除するか名前を変えるか、/D で別のディレクトリを指定してください。
constexpr char earlier_output_hint[] = " \x82\xF0\x8D\xED\x8F\x9C\x82\xB7\x82\xE9\x82\xA9\x96\xBC\x91O\x82\xF0\x95\xCF\x82\xA6\x82\xE9\x82\xA9\x81" "A/D \x82\xC5\x95\xCA\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
#if defined(_WIN32)
// 使い方は zolk /? で表示できます。
constexpr char usage_hint[] = "\x8Eg\x82\xA2\x95\xFB\x82\xCD zolk /? \x82\xC5\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB7\x81" "B\n";
#else
// A bare /? is a pattern of the shell on POSIX.
// 使い方は zolk --help で表示できます。
constexpr char usage_hint[] = "\x8Eg\x82\xA2\x95\xFB\x82\xCD zolk --help \x82\xC5\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB7\x81" "B\n";
#endif
//  行を改ページに置き換えました。
constexpr char replaced_lines[] = " \x8Ds\x82\xF0\x89\xFC\x83y\x81[\x83W\x82\xC9\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81" "B\n";
// 「
constexpr char no_heading_before[] = "\x81u";
// 」を含み MEBU か ZOLK で始まる見出し行がなく、改ページは入っていません。/T=n で別のマニュアルを選べます。
constexpr char no_heading_after[] = "\x81v\x82\xF0\x8A\xDC\x82\xDD MEBU \x82\xA9 ZOLK \x82\xC5\x8En\x82\xDC\x82\xE9\x8C\xA9\x8Fo\x82\xB5\x8Ds\x82\xAA\x82\xC8\x82\xAD\x81" "A\x89\xFC\x83y\x81[\x83W\x82\xCD\x93\xFC\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81" "B/T=n \x82\xC5\x95\xCA\x82\xCC\x83}\x83j\x83\x85\x83" "A\x83\x8B\x82\xF0\x91I\x82\xD7\x82\xDC\x82\xB7\x81" "B\n";

constexpr char option_variable[] = "ZOLKOPT";
constexpr char version_word[] = "--version";
// zolk and the project's version, which CMake gives.
constexpr char version_line[] = "zolk " ZOLK_VERSION "\n";


enum ExitStatus : int {
  status_done = 0,
  status_no_such_document = 1,
  status_output_exists = 2,
  status_file_error = 3,
  status_invalid_switch = 10,
};

// The run's switches, holding their defaults from the start.
options::Settings settings;

// "ZOLKOPT" is cut in place, so it is copied first. Linux holds at most
// 128 KiB in one environment string, Windows 32 KiB.
constexpr std::size_t option_text_capacity = 128 * 1024;
char option_text[option_text_capacity + 1];

// Words of "ZOLKOPT" are applied twenty at a time, as many times as needed.
constexpr std::size_t environment_word_slots = 20;
char* environment_words[environment_word_slots];

// The paths as built, which the messages show; the directory that holds the
// manual and its copy on the host, opened once; and their names in it.
PathText input_path;
PathText output_path;
HostDirectory directory;
PathText host_input_name;
PathText host_output_name;
char chosen_title[33];

// A message about a path: the path holds the user's /D text, so a terminal
// may show it as typed (`write_user_text`).
void print_path(textio::TextStream& stream, const PathText& path, const char* message) {
  textio::write_user_text(stream, path.data());
  textio::write_text(stream, message);
}

// Which file a failure concerns, for the line a terminal gets after the
// message: the manual, the copy, or an earlier output in its way.
enum class Concern : std::uint8_t { manual, copy, earlier_output };

// What a name that opens but is no file is; nullptr for a file, or for no
// name at all.
const char* what_it_is(NameKind kind) {
  switch (kind) {
    case NameKind::directory:
      return is_directory;
    case NameKind::fifo:
      return is_fifo;
    case NameKind::device:
      return is_device;
    case NameKind::other:
      return is_no_file;
    default:
      return nullptr;
  }
}

// The line after a message about the manual or the copy: the host path that
// was tried and why it failed, the system's reason or, for a name that opens
// but is no file, what it is.
void explain(textio::TextStream& err, Concern concern, const char* host_name, int error) {
  char shown[shown_path_capacity];
  shown_path(directory, host_name, shown);
  if (concern == Concern::earlier_output) {
    textio::write_user_text(err, shown);
    textio::write_text(err, earlier_output_hint);
    return;
  }
  textio::write_text(err, concern == Concern::manual ? tried_to_open : tried_to_write);
  textio::write_user_text(err, shown);
  textio::write_text(err, " (");
  const char* what = what_it_is(kind_of(directory, host_name, true));
  if (what != nullptr) {
    textio::write_text(err, what);
  } else {
    textio::write_system_error(err, error);
  }
  textio::write_text(err, ")\n");
}

// Ends the run on a failure about the manual or the copy: its message with
// the DOS path as built, and on a terminal the line that explains it. The
// host's error is taken at once, before anything else can change it.
[[noreturn]] void fail(int status, const PathText& path, const char* message, Concern concern,
                       const PathText& host_name, int error = host::last_error()) {
  textio::TextStream& err = textio::standard_error();
  print_path(err, path, message);
  if (textio::shows_on_terminal(err)) explain(err, concern, host_name.data(), error);
  std::exit(status);
}

[[noreturn]] void fail(int status, const char* message) {
  textio::write_text(textio::standard_error(), message);
  std::exit(status);
}

// The offending word came from the user, so a terminal may show it as typed.
[[noreturn]] void refuse_switch(const char* word) {
  textio::TextStream& err = textio::standard_error();
  textio::write_text(err, invalid_switch_before);
  textio::write_user_text(err, word);
  textio::write_text(err, invalid_switch_after);
  if (textio::shows_on_terminal(err)) {
    textio::write_text(err, "\n");
    textio::write_text(err, usage_hint);
  }
  std::exit(status_invalid_switch);
}

// The outcome of a list of words; an invalid switch ends the run before any
// later word is looked at.
options::ParseOutcome parse_or_refuse(std::span<char* const> words) {
  const options::SwitchReport report = options::parse_switches(words, settings);
  if (report.invalid_word != nullptr) refuse_switch(report.invalid_word);
  return report.outcome;
}

[[noreturn]] void show_usage() {
  textio::write_text(textio::standard_output(), usage);
  std::exit(status_done);
}

// The outcome of the last switch word over every batch of twenty words.
options::ParseOutcome apply_option_variable(char** environment) {
  const char* value = options::find_environment_value(environment, option_variable,
                                                      host::environment_names_ignore_case);
  if (value == nullptr || value[0] == '\0') return options::ParseOutcome::none;
  const std::size_t length = std::strlen(value);
  if (length > option_text_capacity) refuse_switch(value);
  std::memcpy(option_text, value, length + 1);

  options::ParseOutcome outcome = options::ParseOutcome::none;
  char* cursor = option_text;
  while (const std::size_t count = options::split_option_string(cursor, environment_words)) {
    const options::ParseOutcome batch = parse_or_refuse({environment_words, count});
    if (batch != options::ParseOutcome::none) outcome = batch;
  }
  return outcome;
}

const DocumentEntry& chosen_document() {
  const int index = settings.document_index;
  if (index < 0 || index >= static_cast<int>(document_count)) {
    fail(status_no_such_document, no_such_document);
  }
  return document_table[static_cast<std::size_t>(index)];
}

// The directory and both names, or the run ends: the output is looked for
// first, since an earlier output is refused whether the manual is there or
// not. A directory that cannot be listed leaves the names unknown, and an
// earlier output could be overlooked: the run ends.
void find_files() {
  const Lookup opened = open_host_directory(input_path.data(), directory);
  if (opened != Lookup::found) {
    // The manual's name as built, for the terminal's line; the directory's
    // own error is the reason.
    const int error = host::last_error();
    host_name(directory, input_path.data(), host_input_name);
    fail(status_file_error, input_path, opened == Lookup::missing ? input_not_found : cannot_read, Concern::manual,
         host_input_name, error);
  }
  if (host_name(directory, output_path.data(), host_output_name) == Lookup::unreadable) {
    fail(status_file_error, output_path, cannot_write, Concern::copy, host_output_name);
  }
  // A directory at the output's name fails only when the output is made.
  if (output_state(directory, host_output_name.data()) == OutputResult::exists) {
    fail(status_output_exists, output_path, output_exists, Concern::earlier_output, host_output_name);
  }
  if (host_name(directory, input_path.data(), host_input_name) == Lookup::unreadable) {
    fail(status_file_error, input_path, cannot_read, Concern::manual, host_input_name);
  }
}

// The copy is made unseen and takes the output's name only once it is whole;
// nothing of it is left when the run fails.
PendingOutput pending_output;

textio::TextStream& create_output() {
  const OutputResult result = create_pending_output(directory, host_output_name.data(), pending_output);
  if (result == OutputResult::exists) {
    fail(status_output_exists, output_path, output_exists, Concern::earlier_output, host_output_name);
  }
  textio::TextStream* stream =
      result == OutputResult::done ? textio::adopt_for_writing(pending_output.handle) : nullptr;
  if (stream == nullptr) {
    const int error = host::last_error();
    remove_pending_output(pending_output);
    fail(status_file_error, output_path, cannot_write, Concern::copy, host_output_name, error);
  }
  return *stream;
}

// Ends the run with the copy unpublished, so that nothing of it is left.
[[noreturn]] void abandon_output(textio::TextStream& output, int status, const PathText& path, const char* message,
                                 Concern concern, const PathText& host_name, int error) {
  textio::discard_stream(output);
  remove_pending_output(pending_output);
  fail(status, path, message, concern, host_name, error);
}

[[noreturn]] void abandon_output(textio::TextStream& output, int status, const char* message, Concern concern) {
  abandon_output(output, status, output_path, message, concern, host_output_name, host::last_error());
}

void publish_output(textio::TextStream& output) {
  if (!textio::flush_stream(output) || textio::stream_failed(output)) {
    abandon_output(output, status_file_error, output_path, cannot_write, Concern::copy, host_output_name,
                   textio::stream_error(output));
  }
  const OutputResult result = publish_pending_output(pending_output);
  if (result == OutputResult::exists) abandon_output(output, status_output_exists, output_exists, Concern::earlier_output);
  if (result == OutputResult::failed) abandon_output(output, status_file_error, cannot_write, Concern::copy);
  // Flushed and synced, the close should have nothing left to lose; if it
  // fails all the same, the copy is not known to be whole, and its name goes
  // again where that can be done.
  if (!textio::close_stream(output)) {
    const int error = host::last_error();
    withdraw_published_output(pending_output);
    fail(status_file_error, output_path, cannot_write, Concern::copy, host_output_name, error);
  }
}

// On a terminal, the line after the completion message: how many lines gave
// their place to a form feed, or, when none did, that no heading was found.
void tell_what_was_done(std::size_t replaced) {
  textio::TextStream& out = textio::standard_output();
  if (!textio::shows_on_terminal(out)) return;
  if (replaced == 0) {
    textio::write_text(out, no_heading_before);
    textio::write_text(out, chosen_title);
    textio::write_text(out, no_heading_after);
    return;
  }
  char count[24];
  std::snprintf(count, sizeof count, "%zu", replaced);
  textio::write_text(out, count);
  textio::write_text(out, replaced_lines);
}

#if defined(_WIN32)
// Windows hands over the command line as one text. It holds at most 32767
// characters, so at most 16384 words.
char command_line[32768];
char* command_words[16385];
#endif

}  // namespace

const std::array<DocumentEntry, document_count> document_table{{
    {"MEBU    .DOC", "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B",  // 利用者マニュアル
     "\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
    {"README  .DOC", "\x82q\x82" "d\x82`\x82" "c\x82l\x82" "d",  // ＲＥＡＤＭＥ
     "\xEF\xBC\xB2\xEF\xBC\xA5\xEF\xBC\xA1\xEF\xBC\xA4\xEF\xBC\xAD\xEF\xBC\xA5"},
    {"READ1ST .DOC", "\x8F\x89\x90S\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B",  // 初心者マニュアル
     "\xE5\x88\x9D\xE5\xBF\x83\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
    {"UPDATE  .DOC",  // アップデートマニュアル
     "\x83" "A\x83" "b\x83v\x83" "f\x81[\x83g\x83}\x83j\x83\x85\x83" "A\x83\x8B",
     "\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x87\xE3\x83\xBC\xE3\x83\x88\xE3\x83\x9E\xE3\x83\x8B"
     "\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
    {"ZOLK    .DOC", "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B",  // 利用者マニュアル
     "\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
}};

int run(int argc, char** argv, char** environment) {
  textio::start_streams();
  const std::span<char* const> command_words{argv + (argc > 0 ? 1 : 0),
                                             static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)};
  // The version alone, before the banner, and nothing else looked at.
  for (const char* word : command_words) {
    if (std::strcmp(word, version_word) == 0) {
      textio::write_text(textio::standard_output(), version_line);
      return status_done;
    }
  }
  textio::write_text(textio::standard_output(), banner);

  // "ZOLKOPT" first, then the command line, whose switches win.
  if (apply_option_variable(environment) == options::ParseOutcome::help) show_usage();
  if (parse_or_refuse(command_words) == options::ParseOutcome::help) show_usage();

  const DocumentEntry& document = chosen_document();
  std::strncpy(chosen_title, document.title, sizeof chosen_title - 1);
  build_paths(settings.manual_directory.data(), document.file_name, input_path, output_path);
  find_files();
  textio::TextStream* input = textio::open_for_reading_in(directory.handle, host_input_name.data());
  if (input == nullptr) fail(status_file_error, input_path, input_not_found, Concern::manual, host_input_name);
  textio::TextStream& output = create_output();

  textio::write_text(textio::standard_output(), chosen_title);
  textio::write_text(textio::standard_output(), processing);
  // Under /U the headings hold the title in UTF-8; the messages name it in
  // Shift_JIS all the same.
  const char* pass_title = settings.utf8_manual ? document.utf8_title : chosen_title;
  const std::size_t replaced = pagination::run_form_feed_pass(*input, output, pass_title, settings).replaced;
  if (textio::stream_failed(*input)) {
    abandon_output(output, status_file_error, input_path, cannot_read, Concern::manual, host_input_name,
                   textio::stream_error(*input));
  }
  // All of the manual has been read: a failed close of it loses nothing.
  textio::close_stream(*input);
  publish_output(output);
  print_path(textio::standard_output(), output_path, completed);
  tell_what_was_done(replaced);
  return status_done;
}

#if defined(_WIN32)
int run_on_host(int, char**) {
  std::strncpy(command_line, ::GetCommandLineA(), sizeof command_line - 1);
  char* cursor = command_line;
  const std::size_t count =
      options::split_command_line(cursor, {command_words, sizeof command_words / sizeof *command_words - 1});
  return run(static_cast<int>(count), command_words, _environ);
}
#else
int run_on_host(int argc, char** argv) { return run(argc, argv, environ); }
#endif

}  // namespace driver
