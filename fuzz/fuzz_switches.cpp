// Switch words and paths from any bytes: the case is a "ZOLKOPT" value. Its
// words must come out whole and blank-free, the settings must stay within
// their ranges, an invalid word must be reported and never applied further,
// and the paths built from the settings must split and map without a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/native_directory.h"
#include "options/options.h"
#include "sjis/sjis.h"
#include "textio/textio.h"

namespace {

void check_path(const char* path) {
  const driver::PathParts parts = driver::split_path(path);
  const std::string joined = std::string(parts.drive.data()) + parts.directory.data() + parts.base_name.data() +
                             parts.extension.data();
  const bool cut = std::strlen(parts.directory.data()) == 255 || std::strlen(parts.base_name.data()) == 255 ||
                   std::strlen(parts.extension.data()) == 255;
  if (!cut && joined != path) std::abort();

  driver::PathText native;
  driver::to_native_path(path, native);
  if (std::strlen(native.data()) > std::strlen(path)) std::abort();
  // A "\" survives only as the trail byte of a double-byte character.
  for (const char* p = native.data(); *p != '\0'; ++p) {
    if (sjis::character_size(p) == 2) {
      ++p;
    } else if (*p == '\\') {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> expected_words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) expected_words.push_back(text.substr(at, end - at));
    at = end + 1;
  }

  options::Settings settings;
  options::SwitchReport report;
  std::vector<std::string> words;
  char* cursor = text.data();
  char* table[20];
  while (std::size_t n = options::split_option_string(cursor, table)) {
    for (std::size_t i = 0; i < n; ++i) words.emplace_back(table[i]);
    if (report.invalid_word == nullptr) {
      const options::SwitchReport batch = options::parse_switches({table, n}, settings);
      if (batch.invalid_word != nullptr) {
        report.invalid_word = batch.invalid_word;
        if (batch.invalid_word[0] != '/' && batch.invalid_word[0] != '-') std::abort();
      }
    }
  }
  if (words != expected_words) std::abort();
  if (settings.form_feed_first > 1 || settings.form_feed_first < 0) std::abort();
  if (settings.form_feed_last > 1 || settings.form_feed_last < 0) std::abort();
  if (settings.utf8_manual > 1 || settings.utf8_manual < 0) std::abort();
  if (settings.list_breaks > 1 || settings.list_breaks < 0) std::abort();
  if (std::memchr(settings.manual_directory.data(), '\0', settings.manual_directory.size()) == nullptr) std::abort();

  const driver::DocumentEntry& document =
      driver::document_table[static_cast<std::uint16_t>(settings.document_index) % driver::document_count];
  driver::PathText input, output;
  driver::build_paths(settings.manual_directory.data(), document.file_name, input, output);
  check_path(input.data());
  check_path(output.data());
  check_path(text.c_str());
  return 0;
}
