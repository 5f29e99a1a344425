// The run's record, which every step of the run and the advice read, and
// what a step reports when it fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/driver.h"
#include "driver/messages.h"
#include "driver/native_directory.h"
#include "driver/safe_output.h"
#include "options/options.h"
#include "textio/textio.h"

namespace driver {

/// Where a list of switch words came from.
enum class Source : std::uint8_t { option_variable, command_line };

/// What a step came to: `Failure::none`, or what failed, with the host's
/// error taken at the call that failed and, for a switch, the word as typed
/// and where it came from.
struct Outcome {
  Failure failure = Failure::none;
  int error = 0;
  const char* word = nullptr;
  Source source = Source::command_line;

  bool failed() const { return failure != Failure::none; }
};

/// Words of "ZOLKOPT" are applied twenty at a time, as many times as needed.
inline constexpr std::size_t environment_word_slots = 20;

/// Everything a run has come to.
struct Run {
  // The program's name as it was invoked, for the usage hint.
  const char* program_name = "zolk";
  // The switches, holding their defaults from the start.
  options::Settings settings;
  // Whether the help asked for was --help.
  bool long_help = false;
  char* environment_words[environment_word_slots] = {};
  // The paths as built, which the messages show; the directory that holds
  // the manual and its copy, opened once; and their names in it.
  PathText input_path{};
  PathText output_path{};
  NativeDirectory directory;
  PathText native_input_name{};
  PathText native_output_name{};
  // The row of the document table that /T chose, and its title.
  const DocumentEntry* document = nullptr;
  char chosen_title[33] = {};
  // The copy is made unseen and takes the output's name only once it is
  // whole; `copy` is its stream while it is written and not yet closed.
  PendingOutput pending_output;
  textio::TextStream* copy = nullptr;
  // The manual as it was opened, and the watch on it for writes: the copy is
  // of that manual or of none.
  textio::FileState manual_state;
  textio::FileWatch manual_watch;
};

}  // namespace driver
