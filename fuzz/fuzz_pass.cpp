// The pass against its plainest model: for any input, switches, title,
// encoding, read size and buffer half (small ones turn the buffer many times
// a case), the copy holds every piece, unchanged or as FF LF, as the model
// says, and the pass reports what the model does; and pieces written back
// unchanged keep the file (the copy property); and the listing of the same
// run reports what the model's listing does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/reference_model.h"
#include "driver/driver.h"
#include "memory_streams.h"
#include "pagination/pagination.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t switches = data[0];
  const std::string file(reinterpret_cast<const char*>(data + 3), size - 3);
  options::Settings settings;
  settings.form_feed_first = (switches >> 3) & 1;
  settings.form_feed_last = (switches >> 4) & 1;
  settings.utf8_manual = (data[1] ^ data[2]) & 1;  // both encodings
  const driver::DocumentEntry& document = driver::document_table[switches % driver::document_count];
  const char* title = settings.utf8_manual ? document.utf8_title : document.title;
  // The other rows' titles, for the heading that holds one of them.
  std::vector<const char*> others;
  std::vector<std::string> other_texts;
  for (std::size_t row = 0; row < driver::document_count; ++row) {
    if (row == switches % driver::document_count) continue;
    const driver::DocumentEntry& entry = driver::document_table[row];
    others.push_back(settings.utf8_manual ? entry.utf8_title : entry.title);
    other_texts.push_back(others.back());
  }

  fuzz_support::use_memory(data + 3, size - 3);
  textio::TextStream* in = &fuzz_support::memory_input();
  textio::TextStream* out = &fuzz_support::memory_output();
  textio::tune(*in, {.chunk = fuzz_support::chunk_from(data[1]),
                     .half_size = fuzz_support::half_from(switches >> 5),
                     .wide_search = (switches & 4) != 0,  // both line searches
                     // the wide one with and without the scan of reads, apart from the read size
                     .scan_reads = (data[2] & 0x80) != 0});
  textio::tune(*out, {.chunk = fuzz_support::chunk_from(data[2])});
  const pagination::PassResult result = pagination::run_form_feed_pass(*in, *out, title, settings, others);
  textio::close_stream(*in);
  textio::close_stream(*out);
  const bool utf8 = settings.utf8_manual != 0;
  const reference::Result model = reference::result(file, title, utf8, other_texts);
  if (fuzz_support::files.output !=
          reference::pass(file, title, settings.form_feed_first, settings.form_feed_last, utf8) ||
      result.replaced != model.replaced || result.replaced_with_text != model.replaced_with_text ||
      result.looks_utf8 != model.looks_utf8 || result.looks_not_utf8 != model.looks_not_utf8 ||
      static_cast<int>(result.verdict) != static_cast<int>(model.verdict) || result.other_title != model.other_title) {
    std::abort();
  }

  // The listing of the same run: every report the model's, the counts the
  // copy's.
  fuzz_support::use_memory(data + 3, size - 3);
  in = &fuzz_support::memory_input();
  textio::tune(*in, {.chunk = fuzz_support::chunk_from(data[2]),
                     .half_size = fuzz_support::half_from(switches >> 5),
                     .wide_search = (switches & 4) == 0,
                     .scan_reads = (data[1] & 0x80) == 0});
  std::vector<reference::Break> breaks;
  const auto heard = [](void* context, const pagination::BreakReport& report) {
    static_cast<std::vector<reference::Break>*>(context)->push_back(
        {.kind = static_cast<int>(report.kind),
         .replaced_line = report.replaced_line,
         .replaced_piece = report.replaced_piece,
         .replaced_held_text = report.replaced_held_text,
         .replaced = std::string(report.replaced.bytes, report.replaced.length),
         .heading_line = report.heading_line,
         .heading_piece = report.heading_piece,
         .heading = std::string(report.heading.bytes, report.heading.length)});
    return true;
  };
  const pagination::PassResult listed = pagination::list_breaks(*in, title, settings, {heard, &breaks}, others);
  textio::close_stream(*in);
  const reference::Listing listing =
      reference::listing(file, title, settings.form_feed_first, settings.form_feed_last, utf8);
  if (breaks != listing.breaks || listed.first_line_is_heading != listing.first_line_is_heading ||
      listed.replaced != result.replaced || listed.replaced_with_text != result.replaced_with_text ||
      listed.looks_utf8 != result.looks_utf8 || listed.looks_not_utf8 != result.looks_not_utf8 ||
      listed.verdict != result.verdict || listed.other_title != result.other_title || listed.listener_stopped) {
    std::abort();
  }

  // Copied piece by piece with nothing replaced, the file comes back with a
  // CR before each LF that had none.
  fuzz_support::use_memory(data + 3, size - 3);
  in = &fuzz_support::memory_input();
  out = &fuzz_support::memory_output();
  textio::tune(*in, {.chunk = fuzz_support::chunk_from(data[2]), .half_size = fuzz_support::half_from(data[1] >> 5)});
  textio::LinePiece piece;
  while (textio::read_line(*in, piece)) textio::write_bytes(*out, piece.text.data(), piece.length);
  textio::close_stream(*in);
  textio::close_stream(*out);
  std::string expected;
  for (char c : reference::translated(file)) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  if (fuzz_support::files.output != expected) std::abort();
  return 0;
}
