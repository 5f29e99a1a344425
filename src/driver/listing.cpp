#include "driver/listing.h"

#include <cstdio>
#include <cstring>

#include "driver/advice.h"
#include "driver/messages.h"

namespace driver {
namespace {

// A line's number, and on a terminal a later piece of a long line with its
// piece number too.
struct Label {
  char text[96];
};
Label label(std::size_t line, std::size_t piece) {
  char line_number[24];
  char piece_number[24];
  std::snprintf(line_number, sizeof line_number, "%zu", line);
  std::snprintf(piece_number, sizeof piece_number, "%zu", piece);
  Label l;
  if (piece > 1) {
    compose(l.text, sizeof l.text, text::piece_label, {line_number, piece_number});
  } else {
    compose(l.text, sizeof l.text, text::line_label, {line_number});
  }
  return l;
}

// A group for scripts, put together before it is written: one write of a
// device's for each group, however many lines it holds.
struct Group {
  char text[2 * (24 + 2 + textio::piece_capacity) + 8];
  std::size_t length = 0;

  void add(const char* bytes, std::size_t count) {
    std::memcpy(text + length, bytes, count);
    length += count;
  }
  void add(const char* bytes) { add(bytes, std::strlen(bytes)); }
  // LINE, the mark (":" or "-"), the bytes and the line end. A listing
  // may hold thousands of groups: the number is made by hand.
  void add_line(std::size_t line, const char* mark, const pagination::BreakText& bytes) {
    char digits[24];
    std::size_t count = 0;
    do {
      digits[sizeof digits - ++count] = static_cast<char>('0' + line % 10);
      line /= 10;
    } while (line > 0);
    add(digits + sizeof digits - count, count);
    add(mark);
    add(bytes.bytes, bytes.length);
    add(text::line_end);
  }
};

// The form for scripts: the manual's bytes as they stand.
void write_for_scripts(Listing& l, const pagination::BreakReport& report) {
  Group group;
  if (l.groups++ > 0) group.add(text::list_group_break);
  switch (report.kind) {
    case pagination::BreakKind::before_first_line:
      group.add(text::list_first_group);
      break;
    case pagination::BreakKind::after_last_line:
      group.add(text::list_last_group);
      break;
    case pagination::BreakKind::chapter:
      if (report.replaced_held_text) group.add_line(report.replaced_line, text::list_lost_mark, report.replaced);
      group.add_line(report.heading_line, text::list_heading_mark, report.heading);
      break;
  }
  textio::write_bytes(*l.out, group.text, group.length);
}

// The form a person reads: the heading cut to what the line leaves of the
// terminal's width, the text a replaced line loses shown whole.
void write_for_a_person(Listing& l, const pagination::BreakReport& report) {
  switch (report.kind) {
    case pagination::BreakKind::before_first_line:
      textio::write_text(*l.out, text::list_first);
      return;
    case pagination::BreakKind::after_last_line:
      textio::write_text(*l.out, text::list_last);
      return;
    case pagination::BreakKind::chapter:
      break;
  }
  const Label replaced = label(report.replaced_line, report.replaced_piece);
  const Label heading = label(report.heading_line, report.heading_piece);
  char start[256];
  compose(start, sizeof start, text::list_chapter, {replaced.text, heading.text});
  textio::write_text(*l.out, start);
  const std::size_t used = textio::shift_jis_columns(start);
  const std::size_t room = l.columns == 0 ? 0 : l.columns > used ? l.columns - used : 1;
  textio::write_manual_text(*l.out, report.heading.bytes, report.heading.length, l.utf8, room);
  textio::write_text(*l.out, text::line_end);
  if (!report.replaced_held_text) return;
  say(*l.out, text::list_lost_text, {own(replaced.text)});
  textio::write_manual_text(*l.out, report.replaced.bytes, report.replaced.length, l.utf8);
  textio::write_text(*l.out, text::line_end);
}

bool heard(void* context, const pagination::BreakReport& report) {
  Listing& l = *static_cast<Listing*>(context);
  ++l.form_feeds;
  if (report.kind == pagination::BreakKind::chapter) {
    ++l.chapters;
    if (report.replaced_held_text) ++l.with_text;
  }
  if (l.terminal) {
    write_for_a_person(l, report);
  } else {
    write_for_scripts(l, report);
  }
  return !textio::stream_failed(*l.out);
}

}  // namespace

Listing start_listing(const Run& run, textio::TextStream& out) {
  Listing l;
  l.out = &out;
  l.terminal = textio::shows_on_terminal(out);
  l.utf8 = run.settings.utf8_manual != 0;
  l.columns = l.terminal ? textio::terminal_columns(out) : 0;
  return l;
}

pagination::BreakListener listener_of(Listing& listing) { return {heard, &listing}; }

bool close_listing(Listing& l, const Run& run, const pagination::PassResult& result, bool listed_by_variable) {
  char form_feeds[24];
  char chapters[24];
  char with_text[24];
  std::snprintf(form_feeds, sizeof form_feeds, "%zu", l.form_feeds);
  std::snprintf(chapters, sizeof chapters, "%zu", l.chapters + (result.first_line_is_heading ? 1 : 0));
  std::snprintf(with_text, sizeof with_text, "%zu", l.with_text);
  say(*l.out, text::list_closing, {own(form_feeds), own(chapters), own(with_text)});
  if (l.terminal) textio::write_text(*l.out, listed_by_variable ? text::list_no_copy_by_variable : text::list_no_copy);
  textio::write_text(*l.out, text::line_end);
  if (l.terminal) {
    textio::wrap_lines(*l.out, true);
    advise_listing(*l.out, run, result, l.chapters);
    textio::wrap_lines(*l.out, false);
  }
  return textio::flush_stream(*l.out) && !textio::stream_failed(*l.out);
}

}  // namespace driver
