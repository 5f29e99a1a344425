// The operations of the pass, in bytes per second: taking rows of plain
// lines (what most lines go through), reading pieces (what the rest go
// through), the heading test, writing pieces, and the whole pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pagination/pagination.h"
#include "textio/textio.h"

namespace {

// 利用者マニュアル
const std::string title = "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";

// A manual-like text of about `bytes` bytes: CR LF lines of 20 to 120 bytes,
// a heading every 300 lines and a line that starts with MEBU now and then.
std::string manual_text(std::size_t bytes) {
  std::string text;
  unsigned seed = 1;
  for (int n = 0; text.size() < bytes; ++n) {
    seed = seed * 1103515245u + 12345u;
    if (n % 300 == 299) {
      text += "MEBU " + title + " chapter\r\n";
    } else if (n % 97 == 0) {
      text += "MEBU without the title\r\n";
    } else {
      text += std::string(20 + (seed >> 16) % 100, '\x82') + "\r\n";
    }
  }
  return text;
}

const char* scratch_file() {
  static std::string path = [] {
    const char* shm = "/dev/shm";
    std::string p = std::string(access(shm, W_OK) == 0 ? shm : "/tmp") + "/zolk-bench-" + std::to_string(getpid());
    std::FILE* f = std::fopen(p.c_str(), "wb");
    const std::string text = manual_text(16 << 20);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::atexit([] { std::remove(path.c_str()); });
    return p;
  }();
  return path.c_str();
}

void read_pieces(benchmark::State& state) {
  const char* path = scratch_file();
  std::size_t bytes = 0;
  for (auto _ : state) {
    textio::TextStream* in = textio::open_for_reading(path);
    textio::PieceView piece;
    while (textio::read_piece(*in, piece)) bytes += piece.length;
    textio::close_stream(*in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(read_pieces)->Unit(benchmark::kMillisecond);

// Rows of plain lines as the pass takes them, a piece read between rows.
void plain_lines(benchmark::State& state) {
  const char* path = scratch_file();
  const textio::LineStops stops = {'M', 'Z'};
  std::size_t bytes = 0;
  for (auto _ : state) {
    textio::TextStream* in = textio::open_for_reading(path);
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
BENCHMARK(plain_lines)->Unit(benchmark::kMillisecond);

void whole_pass(benchmark::State& state) {
  const char* path = scratch_file();
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
  std::size_t bytes = 0;
  for (auto _ : state) {
    textio::TextStream* in = textio::open_for_reading(path);
    textio::TextStream* out = textio::create_for_writing("/dev/null");
    pagination::run_form_feed_pass(*in, *out, title.c_str(), options::Settings{});
    textio::close_stream(*in);
    textio::close_stream(*out);
    bytes += size;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(whole_pass)->Unit(benchmark::kMillisecond);

// Pieces as the stream gives them, held in memory for the other two.
std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    pieces.push_back(text.substr(at, lf - at - 1) + "\n");
    at = lf + 1;
  }
  return pieces;
}

void heading_test(benchmark::State& state) {
  const std::vector<std::string> pieces = pieces_of(manual_text(4 << 20));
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
  const std::vector<std::string> pieces = pieces_of(manual_text(16 << 20));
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
