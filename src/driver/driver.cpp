#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/advice.h"
#include "driver/listing.h"
#include "driver/messages.h"
#include "driver/native_directory.h"
#include "driver/run.h"
#include "driver/safe_output.h"
#include "host/host.h"
#include "options/options.h"
#include "pagination/pagination.h"
#include "textio/textio.h"

namespace driver {
namespace {

// "ZOLKOPT" is cut in place, so it is copied first. Linux holds at most
// 128 KiB in one environment string, Windows 32 KiB.
constexpr std::size_t option_text_capacity = 128 * 1024;

Outcome failed(Failure failure, int error = host::last_error()) { return {failure, error}; }

// What a failure's message names.
const char* concerned(const Run& run, Concern concern, const Outcome& outcome) {
  switch (concern) {
    case Concern::word:
      return outcome.word;
    case Concern::manual:
      return run.input_path.data();
    case Concern::output:
      return run.output_path.data();
    case Concern::none:
      break;
  }
  return "";
}

// Ends the run on a failure: a copy being written is dropped unpublished
// first, so that nothing of it is left; then the failure's message, and on a
// terminal the advice after it.
[[noreturn]] void fail(Run& run, const Outcome& outcome) {
  if (run.copy != nullptr) {
    textio::discard_stream(*run.copy);
    run.copy = nullptr;
    remove_pending_output(run.pending_output);
  }
  const FailureRow& row = failure_row(outcome.failure);
  textio::TextStream& err = textio::standard_error();
  // A reader that went away needs no telling, as for cat.
  if (row.quiet_when_pipe_closed && host::is_closed_pipe(outcome.error)) std::exit(row.status);
  say(err, row.message, {outside(concerned(run, row.concern, outcome))});
  if (textio::shows_on_terminal(err)) {
    textio::wrap_lines(err, true);
    advise_failure(err, run, outcome);
    textio::wrap_lines(err, false);
  }
  std::exit(row.status);
}

void fail_on(Run& run, const Outcome& outcome) {
  if (outcome.failed()) fail(run, outcome);
}

// The outcome of a list of words; an invalid switch ends the run before any
// later word is looked at. The command line's words that are no switches
// are named on a terminal first.
options::ParseOutcome parse_or_refuse(Run& run, std::span<char* const> words, Source source) {
  const options::SwitchReport report = options::parse_switches(words, run.settings);
  if (report.outcome == options::ParseOutcome::help) run.long_help = report.long_help;
  textio::TextStream& err = textio::standard_error();
  if (textio::shows_on_terminal(err)) {
    textio::wrap_lines(err, true);
    advise_passed_over(err, words, report.invalid_word, source);
    textio::wrap_lines(err, false);
  }
  if (report.invalid_word != nullptr) {
    fail(run, {Failure::invalid_switch, 0, report.invalid_word, source});
  }
  return report.outcome;
}

// The fixed usage text; after it, for --help and on a terminal, the lines
// of the switches that came after it.
[[noreturn]] void show_usage(const Run& run) {
  textio::TextStream& out = textio::standard_output();
  textio::write_text(out, text::usage);
  if (run.long_help || textio::shows_on_terminal(out)) textio::write_text(out, text::usage_more);
  std::exit(status_done);
}

// The outcome of the last switch word over every batch of twenty words.
options::ParseOutcome apply_option_variable(Run& run, char** environment) {
  const char* value = options::find_environment_value(environment, text::option_variable,
                                                      host::environment_names_ignore_case);
  if (value == nullptr || value[0] == '\0') return options::ParseOutcome::none;
  const std::size_t length = std::strlen(value);
  if (length > option_text_capacity) fail(run, {Failure::invalid_switch, 0, value, Source::option_variable});
  // Zero at the start, so the copy stands in the program's uninitialised data
  // rather than in its file.
  static char option_text[option_text_capacity + 1];
  std::memcpy(option_text, value, length + 1);

  options::ParseOutcome outcome = options::ParseOutcome::none;
  char* cursor = option_text;
  while (const std::size_t count = options::split_option_string(cursor, run.environment_words)) {
    const options::ParseOutcome batch = parse_or_refuse(run, {run.environment_words, count}, Source::option_variable);
    if (batch != options::ParseOutcome::none) outcome = batch;
  }
  return outcome;
}

Outcome choose_document(Run& run) {
  const int index = run.settings.document_index;
  if (index < 0 || index >= static_cast<int>(document_count)) return failed(Failure::no_such_document);
  run.document = &document_table[static_cast<std::size_t>(index)];
  std::strncpy(run.chosen_title, run.document->title, sizeof run.chosen_title - 1);
  return {};
}

// The directory and both names: the output is looked for first, since an
// earlier output is refused whether the manual is there or not. A directory
// that cannot be listed leaves the names unknown, and an earlier output
// could be overlooked: the run ends.
Outcome find_files(Run& run) {
  const Lookup opened = open_native_directory(run.input_path.data(), run.directory);
  if (opened != Lookup::found) {
    // The manual's name as built, for the terminal's line; the directory's
    // own error is the reason.
    const Outcome outcome = failed(opened == Lookup::missing ? Failure::manual_not_found : Failure::manual_unreadable);
    native_name(run.directory, run.input_path.data(), run.native_input_name);
    return outcome;
  }
  if (native_name(run.directory, run.output_path.data(), run.native_output_name) == Lookup::unreadable) {
    return failed(Failure::copy_unwritable);
  }
  // A directory at the output's name fails only when the output is made.
  if (output_state(run.directory, run.native_output_name.data()) == OutputResult::exists) {
    return failed(Failure::earlier_output);
  }
  if (native_name(run.directory, run.input_path.data(), run.native_input_name) == Lookup::unreadable) {
    return failed(Failure::manual_unreadable);
  }
  return {};
}

// For a listing: the directory and the manual's name alone, since no copy
// is made and no earlier output stands in its way.
Outcome find_manual(Run& run) {
  const Lookup opened = open_native_directory(run.input_path.data(), run.directory);
  const Outcome outcome =
      opened == Lookup::found ? Outcome{}
                              : failed(opened == Lookup::missing ? Failure::manual_not_found : Failure::manual_unreadable);
  if (native_name(run.directory, run.input_path.data(), run.native_input_name) == Lookup::unreadable &&
      !outcome.failed()) {
    return failed(Failure::manual_unreadable);
  }
  return outcome;
}

Outcome open_manual(Run& run, textio::TextStream*& input) {
  input = textio::open_for_reading_in(run.directory.handle, run.native_input_name.data());
  if (input == nullptr) return failed(Failure::manual_not_found);
  if (!textio::file_state(*input, run.manual_state)) return failed(Failure::manual_unreadable);
  return {};
}

Outcome create_output(Run& run) {
  const OutputResult result = create_pending_output(run.directory, run.native_output_name.data(), run.pending_output);
  if (result == OutputResult::exists) return failed(Failure::earlier_output);
  textio::TextStream* stream =
      result == OutputResult::done ? textio::adopt_for_writing(run.pending_output.handle) : nullptr;
  if (stream == nullptr) {
    const Outcome outcome = failed(Failure::copy_unwritable);
    remove_pending_output(run.pending_output);
    return outcome;
  }
  run.copy = stream;
  textio::TextStream& err = textio::standard_error();
  if (textio::shows_on_terminal(err)) {
    textio::wrap_lines(err, true);
    advise_stale_removed(err, run.pending_output.stale_removed);
    textio::wrap_lines(err, false);
  }
  return {};
}

// Read whole and unchanged: rewritten, cut short, added to, given another
// link or mode while it was read, the manual is not what was copied.
// (Renamed over or removed, it is still the file the run opened.)
Outcome check_manual(Run& run, textio::TextStream& input) {
  if (textio::stream_failed(input)) return failed(Failure::manual_unreadable, textio::stream_error(input));
  textio::FileState after_the_pass;
  if (!textio::file_state(input, after_the_pass)) return failed(Failure::manual_unreadable);
  // What the watch saw joins the state, which file_state set whole.
  textio::end_watch(run.manual_watch, after_the_pass);
  if (!textio::unchanged(run.manual_state, after_the_pass)) return failed(Failure::manual_changed);
  return {};
}

Outcome publish_output(Run& run) {
  textio::TextStream& output = *run.copy;
  if (!textio::flush_stream(output) || textio::stream_failed(output)) {
    return failed(Failure::copy_unwritable, textio::stream_error(output));
  }
  const OutputResult result = publish_pending_output(run.pending_output);
  if (result == OutputResult::exists) return failed(Failure::earlier_output);
  if (result == OutputResult::failed) return failed(Failure::copy_unwritable);
  // Flushed and synced, the close should have nothing left to lose; if it
  // fails all the same, the copy is not known to be whole, and its name goes
  // again where that can be done.
  run.copy = nullptr;
  if (!textio::close_stream(output)) {
    const Outcome outcome = failed(Failure::copy_unwritable);
    withdraw_published_output(run.pending_output);
    return outcome;
  }
  return {};
}

// Under /U the headings hold the title in UTF-8; the messages name it in
// Shift_JIS all the same.
const char* pass_title(const Run& run) {
  return run.settings.utf8_manual ? run.document->utf8_title : run.chosen_title;
}

// The other rows' titles, for the advice to name one that the would-be
// headings hold: kept for the run's whole life, since the pass holds a view.
pagination::OtherTitles watched_titles(const Run& run) {
  static OtherTitles others;
  others = other_titles_of(run);
  return {others.titles, others.count};
}

// /L: the manual found and read as a run would, its breaks listed as the
// pass finds them, and nothing written into the folder.
int list_breaks(Run& run, bool listed_by_variable) {
  textio::TextStream& out = textio::standard_output();
  fail_on(run, find_manual(run));
  textio::TextStream* input = nullptr;
  fail_on(run, open_manual(run, input));
  run.manual_watch = textio::watch_file(*input, run.directory.path.data(), run.native_input_name.data());
  say(out, text::processing, {own(run.chosen_title)});
  Listing listing = start_listing(run, out);
  const pagination::PassResult result =
      pagination::list_breaks(*input, pass_title(run), run.settings, listener_of(listing), watched_titles(run));
  if (result.listener_stopped) fail(run, failed(Failure::listing_unwritable, textio::stream_error(out)));
  fail_on(run, check_manual(run, *input));
  textio::close_stream(*input);
  if (!close_listing(listing, run, result, listed_by_variable)) {
    fail(run, failed(Failure::listing_unwritable, textio::stream_error(out)));
  }
  return status_done;
}

}  // namespace

int run(int argc, char** argv, char** environment) {
  // One run to a process, in static storage: the record is too large for
  // every stack the program meets.
  constinit static Run run;
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') run.program_name = argv[0];
  textio::start_streams();
  textio::TextStream& out = textio::standard_output();
  const std::span<char* const> command_words{argv + (argc > 0 ? 1 : 0),
                                             static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)};
  // The version alone, before the banner, and nothing else looked at.
  for (const char* word : command_words) {
    if (std::strcmp(word, text::version_word) == 0) {
      textio::write_text(out, text::version_line);
      return status_done;
    }
  }
  textio::write_text(out, text::banner);

  // "ZOLKOPT" first, then the command line, whose switches win.
  if (apply_option_variable(run, environment) == options::ParseOutcome::help) show_usage(run);
  // Whether /L stands only in "ZOLKOPT", which the terminal is told: the
  // command line's own /L, /L+ or /L- puts 1 or 0 in place of the 2.
  const bool listed_by_variable = run.settings.list_breaks != 0;
  if (listed_by_variable) run.settings.list_breaks = 2;
  if (parse_or_refuse(run, command_words, Source::command_line) == options::ParseOutcome::help) show_usage(run);
  const bool list_only_by_variable = run.settings.list_breaks == 2;
  if (list_only_by_variable) run.settings.list_breaks = 1;

  fail_on(run, choose_document(run));
  build_paths(run.settings.manual_directory.data(), run.document->file_name, run.input_path, run.output_path);
  if (run.settings.list_breaks != 0) return list_breaks(run, list_only_by_variable);
  fail_on(run, find_files(run));
  textio::TextStream* input = nullptr;
  fail_on(run, open_manual(run, input));
  fail_on(run, create_output(run));
  // After the copy's descriptor: a tight limit of descriptors costs the
  // watch, never the copy.
  run.manual_watch = textio::watch_file(*input, run.directory.path.data(), run.native_input_name.data());

  say(out, text::processing, {own(run.chosen_title)});
  const pagination::PassResult result =
      pagination::run_form_feed_pass(*input, *run.copy, pass_title(run), run.settings, watched_titles(run));
  fail_on(run, check_manual(run, *input));
  // All of the manual has been read: a failed close of it loses nothing.
  textio::close_stream(*input);
  fail_on(run, publish_output(run));
  say(out, text::completed, {outside(run.output_path.data())});
  if (textio::shows_on_terminal(out)) {
    textio::wrap_lines(out, true);
    advise_completion(out, run, result);
    textio::wrap_lines(out, false);
  }
  return status_done;
}

}  // namespace driver
