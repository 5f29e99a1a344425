#include "driver/driver.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "options/options.h"

namespace {

// Windows hands over the command line as one text; it is cut by ZOLK's own
// rules, not the C runtime's. It holds at most 32767 characters, so at most
// 16384 words.
char command_line[32768];
char* command_words[16385];

}  // namespace

int main() {
  std::strncpy(command_line, ::GetCommandLineA(), sizeof command_line - 1);
  char* cursor = command_line;
  const std::size_t count = options::split_command_line(cursor, {command_words, sizeof command_words / sizeof *command_words - 1});
  return driver::run(static_cast<int>(count), command_words, _environ);
}

#else

extern char** environ;

int main(int argc, char** argv) { return driver::run(argc, argv, environ); }

#endif
