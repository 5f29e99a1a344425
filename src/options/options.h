// The run's switches: the Settings record and the parser that fills it from
// "ZOLKOPT" and from the command line.
#pragma once

#include <array>
#include <cstdint>

namespace options {

/// Longest /D text that `manual_directory` holds.
inline constexpr std::size_t directory_limit = 255;

struct Settings {
  std::int16_t document_index = 0;
  std::array<char, directory_limit + 1> manual_directory{'\\', '\0'};
  std::int16_t form_feed_first = 0;
  std::int16_t form_feed_last = 0;
};

/// The run's one record, holding its defaults from the start.
extern Settings settings;

}  // namespace options
