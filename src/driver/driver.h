// The command: one run from the banner to the exit status, in order, with
// the document table, every console message and every exit status.
#pragma once

#include <array>
#include <cstddef>

namespace driver {

/// One manual ZOLK knows: its padded 8.3 file name, its Shift_JIS title, and
/// the same title in UTF-8, which headings hold under /U.
struct DocumentEntry {
  const char* file_name;
  const char* title;
  const char* utf8_title;
};

inline constexpr std::size_t document_count = 5;
extern const std::array<DocumentEntry, document_count> document_table;

/// The whole run. Returns the exit status, or ends the process itself on a
/// failure that it reports; the only caller of `exit`.
int run(int argc, char** argv, char** environment);

/// `run` with the words and the environment as the system hands them to the
/// program: on Windows the command line comes as one text and is cut by
/// ZOLK's own rules, not the C runtime's, and `argc` and `argv` are not used.
int run_as_launched(int argc, char** argv);

}  // namespace driver
