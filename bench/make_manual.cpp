// Writes a generated manual (tests/manual_generator.h) of a given size to
// standard output, of the prose kind unless told otherwise. The same kind,
// size and seed always give the same bytes.
//
//   make_manual [--kind=prose|long-lines-before-headings|utf8-prose] BYTES [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "manual_generator.h"

int main(int argc, char** argv) {
  using manual_generator::Kind;
  Kind kind = Kind::prose;
  bool known_kind = true;
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "--kind=", 7) == 0) {
    const char* name = argv[1] + 7;
    if (std::strcmp(name, "long-lines-before-headings") == 0) {
      kind = Kind::long_lines_before_headings;
    } else if (std::strcmp(name, "utf8-prose") == 0) {
      kind = Kind::utf8_prose;
    } else {
      known_kind = std::strcmp(name, "prose") == 0;
    }
    ++first;
  }
  if (!known_kind || argc < first + 1 || argc > first + 2) {
    std::fprintf(stderr, "usage: make_manual [--kind=prose|long-lines-before-headings|utf8-prose] BYTES [SEED]\n");
    return 2;
  }
  const std::uint64_t size = std::strtoull(argv[first], nullptr, 10);
  std::optional<std::uint64_t> seed;
  if (argc > first + 1) seed = std::strtoull(argv[first + 1], nullptr, 10);

  manual_generator::Generator generator(kind, seed);
  std::string out;
  for (std::uint64_t written = 0; written < size;) {
    const std::string line = generator.next_line();
    out += line;
    written += line.size();
    if (out.size() >= (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
