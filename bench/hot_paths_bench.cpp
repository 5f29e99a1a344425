// The operations of the pass, in bytes per second: taking rows of plain
// lines (what most lines go through), reading pieces (what the rest go
// through), the heading test, writing pieces, and the whole pass. The
// stream benchmarks run with either line search: the argument is 1 for the
// 32-byte loads (where the build and the processor have them), 0 for 16.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "manual_generator.h"
#include "pagination/pagination.h"
#include "reference_model.h"
#include "textio/testing.h"
#include "textio/textio.h"

namespace {

using manual_generator::title;

// The 16 MiB manual the stream benchmarks read, where a tmpfs keeps it in
// memory. Its name goes as soon as it is made and it is read through its
// descriptor, so that nothing is left behind however the run ends.
const char* scratch_file() {
  static const std::string path = [] {
    const char* shm = "/dev/shm";
    std::string name = std::string(access(shm, W_OK) == 0 ? shm : "/tmp") + "/zolk-bench-XXXXXX";
    const int handle = mkstemp(name.data());
    if (handle < 0) {
      std::perror("hot_paths_bench: scratch file");
      std::exit(1);
    }
    unlink(name.c_str());
    const std::string text = manual_generator::manual(16 << 20, 1);
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(handle, text.data() + at, text.size() - at);
      if (n <= 0) {
        std::perror("hot_paths_bench: scratch file");
        std::exit(1);
      }
      at += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(handle);
  }();
  return path.c_str();
}

void read_pieces(benchmark::State& state) {
  const char* path = scratch_file();
  std::size_t bytes = 0;
  for (auto _ : state) {
    textio::TextStream* in = textio::open_for_reading(path);
    textio::tune(*in, {.wide_search = state.range(0) != 0});
    textio::PieceView piece;
    while (textio::read_piece(*in, piece)) bytes += piece.length;
    textio::close_stream(*in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(read_pieces)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Rows of plain lines as the pass takes them, a piece read between rows.
void plain_lines(benchmark::State& state) {
  const char* path = scratch_file();
  const textio::LineStops stops = {'M', 'Z'};
  std::size_t bytes = 0;
  for (auto _ : state) {
    textio::TextStream* in = textio::open_for_reading(path);
    textio::tune(*in, {.wide_search = state.range(0) != 0});
    textio::PlainLines lines;
    textio::PieceView piece;
    bool at_line_start = true;
    for (;;) {
      if (at_line_start && textio::take_plain_lines(*in, stops, lines)) {
        bytes += lines.length + lines.last.file_length;
      }
      if (!textio::read_piece(*in, piece)) break;
      bytes += piece.file_length;
      at_line_start = textio::ends_line(piece);
    }
    textio::close_stream(*in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(plain_lines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void whole_pass(benchmark::State& state) {
  const char* path = scratch_file();
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
  std::size_t bytes = 0;
  for (auto _ : state) {
    textio::TextStream* in = textio::open_for_reading(path);
    textio::tune(*in, {.wide_search = state.range(0) != 0});
    textio::TextStream* out = textio::create_for_writing("/dev/null");
    pagination::run_form_feed_pass(*in, *out, title.c_str(), options::Settings{});
    textio::close_stream(*in);
    textio::close_stream(*out);
    bytes += size;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(whole_pass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// These two take the pieces as the stream gives them, held in memory.
void heading_test(benchmark::State& state) {
  const std::vector<std::string> pieces = reference::pieces(manual_generator::manual(4 << 20, 1));
  std::size_t bytes = 0;
  for (auto _ : state) {
    int headings = 0;
    for (const std::string& p : pieces) headings += pagination::is_heading_line({p.data(), p.size(), p.size()}, title.c_str());
    benchmark::DoNotOptimize(headings);
    for (const std::string& p : pieces) bytes += p.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(heading_test)->Unit(benchmark::kMillisecond);

void write_pieces(benchmark::State& state) {
  const std::vector<std::string> pieces = reference::pieces(manual_generator::manual(16 << 20, 1));
  std::size_t bytes = 0;
  for (auto _ : state) {
    textio::TextStream* out = textio::create_for_writing("/dev/null");
    for (const std::string& p : pieces) textio::write_bytes(*out, p.data(), p.size());
    textio::close_stream(*out);
    for (const std::string& p : pieces) bytes += p.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(write_pieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
