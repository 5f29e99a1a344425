// How Windows hands the run its words: the command line as one text, cut by
// ZOLK's own rules rather than the C runtime's.
#include "driver/driver.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "options/options.h"

namespace driver {

int run_as_launched(int, char**) {
  // Windows hands over the command line as one text. It holds at most 32767
  // characters, so at most 16384 words.
  static char command_line[32768];
  static char* command_words[16385];
  std::strncpy(command_line, ::GetCommandLineA(), sizeof command_line - 1);
  char* cursor = command_line;
  const std::size_t count =
      options::split_command_line(cursor, {command_words, sizeof command_words / sizeof *command_words - 1});
  return run(static_cast<int>(count), command_words, _environ);
}

}  // namespace driver
