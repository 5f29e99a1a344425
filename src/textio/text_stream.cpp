#include "textio/textio.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The C library's own record of the processor (glibc 2.33 and later), made
// while it starts anyway: asking it runs no CPUID, which traps under
// virtualisation and would cost every run, `--version` too.
#if defined(ZOLK_WIDE_SEARCH) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header is C's, and clang's C++ knows no _Bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define ZOLK_CPU_RECORD 1
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sjis/sjis.h"
#include "host/host.h"
#include "textio/files.h"
#include "textio/line_scan.h"
#include "textio/stream.h"
#include "textio/testing.h"

namespace textio {

namespace detail {

// What a view carries of the stream that handed it out: its turn.
struct ViewRecord {
  static std::uint32_t turn(const PieceView& piece) { return piece.turn_; }
  static void set_turn(PieceView& piece, std::uint32_t turn) { piece.turn_ = turn; }
};

}  // namespace detail

namespace {

static_assert(tail_room >= piece_window, "a tail fits in front of a half");
static_assert(min_half_size >= piece_window, "a turn brings at least a window");
static_assert(half_size_for(0) >= min_half_size && half_size_for(middle_file_limit) <= block_size &&
                  half_size_for(middle_file_limit + 1) <= block_size,
              "a file's halves fit the buffer");

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char end_of_file_mark = 0x1A;
// Long runs are copied a few KiB at a time: the C library's vector loop
// handles such pieces, where for longer ones it turns to `rep movsb`, whose
// start-up costs more than it saves on bytes that are still in the cache.
constexpr std::size_t copy_step = 2 * 1024;
// Rows shorter than this are copied by `write_in_place`: a range of their
// own would cost the kernel more than the copy costs here.
constexpr std::size_t in_place_minimum = 512;

// The streams a run can hold at once: the driver needs three at most, tests a
// few more. Static, so that nothing is allocated, and zero bytes until used,
// so that no constructor writes them before `main`.
constexpr std::size_t stream_slots = 6;
constinit TextStream file_streams[stream_slots];
constinit TextStream output_stream;
constinit TextStream error_stream;
// The slots of `file_streams` in use, a bit each: asked in place of the
// slots, whose pages a run that claims none of them never touches.
constinit unsigned slots_in_use = 0;
static_assert(stream_slots <= 32, "a slot is a bit");

bool exit_flush_registered = false;

// Drops what a writing stream keeps besides its buffer: after a write-out,
// or when the stream is claimed or discarded.
void forget_ranges(TextStream& s) {
  s.range_count = 0;
  s.sealed = 0;
  s.lent = 0;
}

// Whether this processor has the loads of the wide line search, and the
// bit counts (TZCNT, of BMI1) its build uses. The compiler's probe, where
// the C library keeps no record, is a constructor of its own before `main`.
bool has_wide_loads() {
#if defined(ZOLK_CPU_RECORD)
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1);
#elif defined(ZOLK_WIDE_SEARCH)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
  return false;
#endif
}

// A terminal as a stream starts with it, but for the bytes of `shown`,
// which are written before they are read: a page that a file's stream
// never writes.
void reset_terminal(Terminal& t) {
  t.attached = false;
  t.opened = false;
  t.converts = false;
  t.utf8 = false;
  t.held = false;
  t.held_byte = 0;
  t.mid_line = false;
  t.tried = 0;
  t.codeset[0] = '\0';
  t.to_terminal = nullptr;
  t.from_user = nullptr;
  t.from_cp932 = nullptr;
  t.from_points = nullptr;
  t.used = 0;
  t.column = 0;
  t.wrap_width = 0;
  t.unbroken = false;
  t.row_length = 0;
}

void register_exit_flush() {
  if (!exit_flush_registered) {
    exit_flush_registered = true;
    std::atexit(flush_all_streams);
  }
}

TextStream* claim_stream(int handle, Direction direction) {
  for (std::size_t slot = 0; slot < stream_slots; ++slot) {
    if ((slots_in_use & 1u << slot) == 0) {
      TextStream& s = file_streams[slot];
      slots_in_use |= 1u << slot;
      s.handle = handle;
      s.direction = direction;
      s.in_use = true;
      s.at_end = false;
      s.failed = false;
      s.error = 0;
      s.is_device = false;
      reset_terminal(s.terminal);
      // Reading starts at the first half, behind its room for a tail.
      s.pos = direction == Direction::reading ? tail_room : 0;
      s.end = s.pos;
      s.chunk = block_size;
      s.half_size = block_size;
      s.turn = 0;
      s.wide_search = has_wide_loads();
      s.scanning_reads = direction == Direction::reading && s.wide_search;
      s.file_bytes = 0;
      s.ascii_bytes = 0;
      forget_ranges(s);
      s.run_length = 0;
      s.lender = nullptr;
      s.borrower = nullptr;
      register_exit_flush();
      return &s;
    }
  }
  return nullptr;
}

// Standard output and error are streams from their first use to the end of
// the process.
TextStream& standard_stream(TextStream& s, int handle) {
  if (!s.in_use) {
    s.handle = handle;
    s.direction = Direction::writing;
    s.in_use = true;
    s.chunk = block_size;
    s.half_size = block_size;
    s.is_device = prepare_standard_handle(handle);
    s.terminal.attached = host::calls().is_terminal(handle);
    register_exit_flush();
  }
  return s;
}

void release_stream(TextStream& s) {
  s.in_use = false;
  s.handle = -1;
  for (std::size_t slot = 0; slot < stream_slots; ++slot) {
    if (&file_streams[slot] == &s) slots_in_use &= ~(1u << slot);
  }
}

// How it works, reading: a line piece never uses up more than
// `piece_window` file bytes, so before each piece the buffer is topped up
// until a window waits or the data has ended. That way a CR at the end of
// a system read is always judged with the byte after it in view, and a CR as
// the very last byte of the data is seen to have no LF after it. Reads fill
// the current half; only a full half turns the buffer, sending the unread
// tail in front of the other half, which leaves the pieces handed out from
// the full half where they are until the buffer turns back to it. The half
// is named by `turn`, never guessed from `pos`: a piece may end exactly at
// the end of a half, where `pos` already points at the other half's room.
std::size_t half_stride(const TextStream& s) { return tail_room + s.half_size; }

std::size_t current_half_end(const TextStream& s) { return (s.turn % 2 + 1) * half_stride(s); }

void write_out_lent(TextStream& s);

void turn_buffer(TextStream& s) {
  // The half this turn fills held the pieces of two turns ago: a writing
  // stream that holds some of them writes them out first.
  if (s.borrower != nullptr) write_out_lent(*s.borrower);
  const std::size_t tail = s.end - s.pos;
  ++s.turn;
  const std::size_t data = (s.turn % 2) * half_stride(s) + tail_room;
  std::memcpy(s.buffer.data() + data - tail, s.buffer.data() + s.pos, tail);
  s.pos = data - tail;
  s.end = data;
}

// The data ends at an end-of-file mark at `mark`, the first among the bytes
// not handed out: nothing at or after it is ever given, and nothing more is
// read.
void end_at_mark(TextStream& s, const char* mark) {
  s.end = static_cast<std::size_t>(mark - s.buffer.data());
  s.at_end = true;
}

#if defined(ZOLK_WIDE_SEARCH)
// While no byte above 0x7F has come in, a read is looked at whole, in one
// scan for such a byte and for the mark: the data holds neither before the
// first of them, so a mark there is cut at once, as the 16-byte stream cuts
// every mark, and the line search need not look for it. From a byte above
// 0x7F on, the search looks for the mark again (Shift_JIS text has such a
// byte in every block, and a scan of its own would cost every read).
void scan_read(TextStream& s, const char* fresh, std::size_t got) {
  const std::size_t first = detail::wide_first_mark_or_high(fresh, got);
  s.ascii_bytes = s.file_bytes + first;
  if (first == got) return;
  if (fresh[first] == end_of_file_mark) {
    end_at_mark(s, fresh + first);
  } else {
    s.scanning_reads = false;
  }
}
#endif

// Reads more of the file behind `end`. False when the read failed.
bool fill_from_file(TextStream& s) {
  if (s.end == current_half_end(s)) turn_buffer(s);
  const std::size_t room = current_half_end(s) - s.end;
  const std::size_t want = room < s.chunk ? room : s.chunk;
  const long got = host::retry_interrupted([&] { return host::calls().read(s.handle, s.buffer.data() + s.end, want); });
  if (got < 0) {
    s.failed = true;
    s.error = host::last_error();
    return false;
  }
  if (got == 0) {
    s.at_end = true;
    return true;
  }
  const char* fresh = s.buffer.data() + s.end;
  s.end += static_cast<std::size_t>(got);
  // The 16-byte search leaves the mark to the C library's memchr, quicker
  // there than a compare of its own in every block; the 32-byte one finds it
  // with its own compares, once a byte above 0x7F has come in.
#if defined(ZOLK_WIDE_SEARCH)
  if (s.scanning_reads) {
    scan_read(s, fresh, static_cast<std::size_t>(got));
  } else
#endif
  if (!s.wide_search) {
    if (const void* mark = std::memchr(fresh, end_of_file_mark, static_cast<std::size_t>(got))) {
      end_at_mark(s, static_cast<const char*>(mark));
    }
  }
  s.file_bytes += static_cast<std::uint64_t>(got);
  return true;
}

// Terminals: the translated bytes, converted a character at a time where the
// terminal wants them converted (see `Terminal`).

// Room for one more character however the host counts `used`: in bytes,
// or in UTF-16 units of two bytes.
bool make_room(Terminal& t, int handle) {
  return t.used + 16 <= sizeof t.shown / 2 || flush_terminal(t, handle);
}

// A character that does not convert shows as "?".
bool show_cp932(Terminal& t, int handle, const char* bytes, std::size_t length) {
  bool ok = true;
  for (std::size_t i = 0; i < length;) {
    // The first byte of the character came with an earlier write when held.
    const std::size_t earlier = t.held ? 1 : 0;
    if (!t.held && sjis::is_lead_byte(static_cast<std::uint8_t>(bytes[i])) && i + 1 == length) {
      t.held = true;  // its second byte comes with the next write
      t.held_byte = bytes[i];
      break;
    }
    const char character[2] = {t.held ? t.held_byte : bytes[i], t.held ? bytes[i] : bytes[i + 1 < length ? i + 1 : i]};
    t.held = false;
    const std::size_t size = sjis::shown_character_size(character[0], character[1]);
    ok = make_room(t, handle) && ok;
    if (!show_character(t, character, size)) show_character(t, "?", 1);
    i += size - earlier;
  }
  return flush_terminal(t, handle) && ok;
}

// Where the cursor stands after ZOLK's own bytes, counted cheaply: in code
// page 932 a character takes as many columns as it has bytes.
void count_own_columns(Terminal& t, const char* bytes, std::size_t length) {
  std::size_t row_start = length;
  while (row_start > 0 && bytes[row_start - 1] != line_feed && bytes[row_start - 1] != carriage_return) --row_start;
  if (row_start > 0) t.column = 0;
  t.column += length - row_start;
}

bool show_own_wrapped(TextStream& s, const char* bytes, std::size_t length);

bool show_on_terminal(TextStream& s, const char* bytes, std::size_t length) {
  Terminal& t = s.terminal;
  if (!t.opened) {
    open_terminal(t);
    t.opened = true;
  }
  if (length > 0) t.mid_line = bytes[length - 1] != line_feed;
  if (t.wrap_width > 0) return show_own_wrapped(s, bytes, length);
  count_own_columns(t, bytes, length);
  if (!t.converts) return write_all(s.handle, bytes, length);
  return show_cp932(t, s.handle, bytes, length);
}

// Text from outside: names, words, the system's reasons. A terminal is shown
// it a character at a time, and each control as an escape, `\x` and two
// capital hex digits of its byte or code point, since a control would be
// obeyed: ESC and CSI start sequences that move the cursor, erase lines and
// retitle the window. A backslash stays a backslash: the escapes are for the
// eye, not to be read back.
constexpr bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// The first character of UTF-8 `bytes`, as `decode_character` gives one; a
// sequence that is cut or overlong, a surrogate or what lies past U+10FFFF
// is none.
std::size_t utf8_character(const char* bytes, std::size_t length, char32_t& code_point) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  code_point = no_character;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  const std::size_t due = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                          : lead >= 0xF0 && lead <= 0xF4                                   ? 3
                                                                                           : 0;
  if (due == 0) return 1;
  char32_t value = lead & (0x3F >> due);
  for (std::size_t i = 1; i <= due; ++i) {
    const auto next = i < length ? static_cast<std::uint8_t>(bytes[i]) : 0;
    if ((next & 0xC0) != 0x80) return i;
    value = value << 6 | (next & 0x3F);
  }
  constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (value < smallest[due] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  code_point = value;
  return due + 1;
}

// Where a text from outside comes from, and so how its bytes are read.
enum class Outside : std::uint8_t { cp932, utf8, user };

// One character of a text from outside, as the terminal is to be shown it.
// `own` is for ZOLK's own code page 932 characters, held back in a wrapped row.
enum class Shown : std::uint8_t { as_they_stand, code_point, escape, none, own };
struct OutsideCharacter {
  std::size_t size;
  Shown how;
  char32_t code_point;
};

// A terminal that reads bytes as they stand reads code page 932: there its
// bytes stay, a double-byte character as one, 0x80-0x9F being lead bytes;
// only the single-byte controls are made escapes.
OutsideCharacter next_character(Terminal& t, Outside source, const char* bytes, std::size_t length) {
  if (!t.converts && source != Outside::utf8) {
    const std::size_t size = length > 1 ? sjis::shown_character_size(bytes[0], bytes[1]) : 1;
    const auto byte = static_cast<std::uint8_t>(bytes[0]);
    if (size == 1 && byte < 0x80 && is_control(byte)) return {1, Shown::escape, byte};
    return {size, Shown::as_they_stand, 0};
  }
  char32_t code_point = no_character;
  // A user's text on a terminal of UTF-8 is judged here, as its converter
  // would: what it takes for no character counts one byte there.
  if (source == Outside::user && t.utf8) {
    const std::size_t size = utf8_character(bytes, length, code_point);
    if (code_point == no_character) return {1, Shown::none, 0};
    return {size, is_control(code_point) ? Shown::escape : Shown::code_point, code_point};
  }
  const std::size_t size =
      source == Outside::utf8 ? utf8_character(bytes, length, code_point)
                              : decode_character(t, source == Outside::cp932 ? HostText::cp932 : HostText::user,
                                                 bytes, length, code_point);
  if (code_point == no_character) return {size, Shown::none, 0};
  return {size, is_control(code_point) ? Shown::escape : Shown::code_point, code_point};
}

// Whether every character of `bytes` is one in `source`.
bool all_characters(Terminal& t, Outside source, const char* bytes, std::size_t length) {
  for (std::size_t at = 0; at < length;) {
    const OutsideCharacter c = next_character(t, source, bytes + at, length - at);
    if (c.how == Shown::none) return false;
    at += c.size;
  }
  return true;
}

void show_ascii(Terminal& t, const char* text) {
  for (; *text != '\0'; ++text) {
    if (show_code_point(t, static_cast<unsigned char>(*text)) == 0) show_as_they_stand(t, text, 1);
  }
}

// Appends one character to `shown`, which has room for it.
void show_outside_character(Terminal& t, const OutsideCharacter& c, const char* bytes) {
  switch (c.how) {
    case Shown::as_they_stand:
      show_as_they_stand(t, bytes, c.size);
      return;
    case Shown::code_point:
      if (show_code_point(t, c.code_point) == 0) show_ascii(t, "?");
      return;
    case Shown::escape: {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c.code_point));
      show_ascii(t, escape);
      return;
    }
    case Shown::none:
    case Shown::own:
      show_ascii(t, "?");
      return;
  }
}

// Code points a terminal shows in two columns: East Asian Wide and
// Fullwidth, as ranges.
constexpr char32_t wide_ranges[][2] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x16FF0, 0x16FF1}, {0x17000, 0x18CFF},
    {0x18D00, 0x18D08}, {0x1AFF0, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool is_wide(char32_t code_point) {
  if (code_point < wide_ranges[0][0]) return false;
  for (const auto& range : wide_ranges) {
    if (code_point < range[0]) return false;
    if (code_point <= range[1]) return true;
  }
  return false;
}

constexpr std::size_t escape_columns = 4;

// Columns a character takes on the terminal. A code point is tried where it
// would go, in `shown`, which has room for it, and taken back: a terminal of
// code page 932 shows a double-byte character in two columns, one that
// converts shows the wide code points so, and what the set lacks shows as "?".
std::size_t columns_of(Terminal& t, const OutsideCharacter& c) {
  switch (c.how) {
    case Shown::as_they_stand:
      return c.size;
    case Shown::escape:
      return escape_columns;
    case Shown::none:
    case Shown::own:
      return 1;
    case Shown::code_point:
      break;
  }
  const std::size_t before = t.used;
  const std::size_t taken = show_code_point(t, c.code_point);
  t.used = before;
  if (taken == 0) return 1;
  return t.converts ? (is_wide(c.code_point) ? 2 : 1) : taken;
}

// Where a text cut to a width ends, and what marks the cut.
struct Cut {
  std::size_t end;        // bytes of the text shown
  bool ellipsis = false;  // "…" after them
  std::size_t dots = 0;   // or this many dots
};

constexpr char32_t ellipsis = 0x2026;

// The whole text, or as much of it as fits in `columns` with the mark of
// the cut: "…" where the set has it and it fits, else as many of "..." as fit.
Cut cut_to(Terminal& t, Outside source, const char* bytes, std::size_t length, std::size_t columns) {
  Cut cut{length};
  if (columns == 0) return cut;
  const std::size_t before = t.used;
  const std::size_t taken = show_code_point(t, ellipsis);
  t.used = before;
  const std::size_t ellipsis_columns = t.converts ? 1 : taken;
  const bool has_ellipsis = taken != 0 && ellipsis_columns <= columns;
  const std::size_t mark_columns = has_ellipsis ? ellipsis_columns : columns < 3 ? columns : 3;
  std::size_t used_columns = 0;
  std::size_t fits = 0;
  for (std::size_t at = 0; at < length;) {
    const OutsideCharacter c = next_character(t, source, bytes + at, length - at);
    used_columns += columns_of(t, c);
    at += c.size;
    if (used_columns + mark_columns <= columns) fits = at;
  }
  if (used_columns <= columns) return cut;
  cut.end = fits;
  cut.ellipsis = has_ellipsis;
  cut.dots = has_ellipsis ? 0 : mark_columns;
  return cut;
}

// How it works, wrapping: while a stream wraps, each character it shows of a
// row waits in the terminal's `row` instead of going to `shown`. When one
// more would take the row past the width, the row is broken at the best
// place it holds: after a 、 or 。, or at a blank, which the break takes the
// place of; else at an edge outside a word; else before the newcomer. What
// lies in front of the break is shown, then a CR LF, and the rest stays held
// as the start of the next row. A line end shows the whole row. Characters
// shown before wrapping began count as the row's start and never move.
enum class Breaks : std::uint8_t { none, word, blank, stop };

// Where a break may fall beside a character that is a code point, or code
// page 932 bytes.
Breaks breaks_at(char32_t code_point) {
  if (code_point == ' ') return Breaks::blank;
  if (code_point == 0x3001 || code_point == 0x3002) return Breaks::stop;  // 、 and 。
  return code_point > ' ' && code_point < 0x7F ? Breaks::word : Breaks::none;
}

Breaks breaks_at(const char* bytes, std::size_t size) {
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  if (size == 2) {
    return first == 0x81 && (bytes[1] == 0x41 || bytes[1] == 0x42) ? Breaks::stop : Breaks::none;
  }
  return breaks_at(first);
}

HeldCharacter held(const OutsideCharacter& c, const char* bytes, std::size_t columns, Breaks breaks) {
  char32_t value = c.code_point;
  if (c.how == Shown::as_they_stand || c.how == Shown::own) {
    value = static_cast<std::uint8_t>(bytes[0]);
    if (c.size > 1) value |= static_cast<char32_t>(static_cast<std::uint8_t>(bytes[1])) << 8;
  }
  return {value, static_cast<std::uint8_t>(c.size), static_cast<std::uint8_t>(c.how),
          static_cast<std::uint8_t>(columns < 255 ? columns : 255), static_cast<std::uint8_t>(breaks)};
}

// A character of ZOLK's own, 1 or 2 bytes, as a wrapped row holds it.
HeldCharacter own_character(Terminal& t, const char* bytes, std::size_t size) {
  const OutsideCharacter c = next_character(t, Outside::cp932, bytes, size);
  return held({size, Shown::own, 0}, bytes, columns_of(t, c), breaks_at(bytes, size));
}

// A character of a text from outside: a name's characters are all of one
// word, so that no break falls inside it where another can.
HeldCharacter outside_character(Terminal& t, const OutsideCharacter& c, const char* bytes, bool name) {
  Breaks breaks = Breaks::word;
  if (!name && c.how == Shown::code_point) breaks = breaks_at(c.code_point);
  if (!name && c.how == Shown::as_they_stand) breaks = breaks_at(bytes, c.size);
  if (c.how == Shown::none) breaks = name ? Breaks::word : Breaks::none;
  return held(c, bytes, columns_of(t, c), breaks);
}

void show_held(Terminal& t, const HeldCharacter& c) {
  const char bytes[2] = {static_cast<char>(c.value & 0xFF), static_cast<char>(c.value >> 8 & 0xFF)};
  const auto how = static_cast<Shown>(c.how);
  if (how != Shown::own) {
    show_outside_character(t, {c.size, how, c.value}, bytes);
  } else if (!t.converts) {
    show_as_they_stand(t, bytes, c.size);
  } else if (!show_character(t, bytes, c.size)) {
    show_character(t, "?", 1);
  }
}

// Lets go of the first `count` characters held in the row.
void drop_held(Terminal& t, std::size_t count) {
  t.row_length -= count;
  std::memmove(t.row, t.row + count, t.row_length * sizeof *t.row);
}

// Shows the first `count` characters held in the row, and lets go of them.
bool show_held_row(TextStream& s, std::size_t count) {
  Terminal& t = s.terminal;
  bool ok = true;
  for (std::size_t i = 0; i < count; ++i) {
    ok = make_room(t, s.handle) && ok;
    show_held(t, t.row[i]);
  }
  drop_held(t, count);
  return ok;
}

bool joins(const HeldCharacter& c) { return static_cast<Breaks>(c.breaks) == Breaks::word; }

// Breaks the held row so that `next` may follow it: false where there is
// nothing to break, the row being empty. The columns in front of each held character
// are counted back from the cursor's.
bool break_row(TextStream& s, const HeldCharacter& next) {
  Terminal& t = s.terminal;
  const std::size_t width = t.wrap_width;
  const std::size_t count = t.row_length;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t cut = none;
  std::size_t resume = none;
  std::size_t before = t.column;  // shown of this row before what is held
  for (std::size_t i = 0; i < count; ++i) before -= t.row[i].columns;
  std::size_t front = t.column;
  for (std::size_t i = count; i-- > 0 && cut == none;) {
    front -= t.row[i].columns;  // now in front of row[i]
    const Breaks breaks = static_cast<Breaks>(t.row[i].breaks);
    if (breaks == Breaks::blank && front > 0 && front <= width) {
      cut = i;
      resume = i + 1;
    } else if (breaks == Breaks::stop && front + t.row[i].columns <= width) {
      cut = resume = i + 1;
    }
  }
  front = t.column;
  for (std::size_t i = count; i > 0 && cut == none; front -= t.row[--i].columns) {
    if (front <= width && !(joins(t.row[i - 1]) && joins(i < count ? t.row[i] : next))) cut = resume = i;
  }
  front = t.column;
  for (std::size_t i = count; i > 0 && cut == none; front -= t.row[--i].columns) {
    if (front <= width) cut = resume = i;
  }
  // Nothing fits: the break goes before the held row where the row began
  // before it, else after the first character, which a row must hold.
  if (cut == none && before > 0) cut = resume = 0;
  if (cut == none && count > 0) cut = resume = 1;
  if (cut == none) return false;
  bool ok = show_held_row(s, cut);
  drop_held(t, resume - cut);  // the blank the break takes the place of
  ok = make_room(t, s.handle) && ok;
  show_ascii(t, "\r\n");
  t.column = 0;
  for (std::size_t i = 0; i < t.row_length; ++i) t.column += t.row[i].columns;
  if (!ok && !s.failed) {
    s.failed = true;
    s.error = host::last_error();
  }
  return true;
}

// Shows one more character of a wrapped line: held in the row, after the
// breaks that it needs in front of it; a blank never needs one, since a
// break may take its place.
bool place(TextStream& s, const HeldCharacter& c) {
  Terminal& t = s.terminal;
  bool ok = true;
  if (!t.unbroken && static_cast<Breaks>(c.breaks) != Breaks::blank) {
    while (t.column + c.columns > t.wrap_width && break_row(s, c)) {
    }
  }
  if (!t.unbroken && t.row_length == held_row_limit) {
    ok = show_held_row(s, t.row_length) && ok;
    t.unbroken = true;
  }
  t.column += c.columns;
  if (t.unbroken) {
    ok = make_room(t, s.handle) && ok;
    show_held(t, c);
    return ok;
  }
  t.row[t.row_length++] = c;
  return ok;
}

// Shows what the row holds at the end of its line, without the blanks at its
// end that lie past the width, which would start a row of their own.
bool end_held_row(TextStream& s) {
  Terminal& t = s.terminal;
  while (t.row_length > 0 && t.column > t.wrap_width &&
         static_cast<Breaks>(t.row[t.row_length - 1].breaks) == Breaks::blank) {
    t.column -= t.row[--t.row_length].columns;
  }
  const bool ok = show_held_row(s, t.row_length);
  t.unbroken = false;
  return ok;
}

// `show_cp932` for a stream that wraps: each character through the row, a
// line end showing the row it ends.
bool show_own_wrapped(TextStream& s, const char* bytes, std::size_t length) {
  Terminal& t = s.terminal;
  bool ok = true;
  for (std::size_t i = 0; i < length;) {
    const std::size_t earlier = t.held ? 1 : 0;
    // A terminal that is shown the bytes as they stand joins a character cut
    // between two writes itself.
    if (!t.held && t.converts && sjis::is_lead_byte(static_cast<std::uint8_t>(bytes[i])) && i + 1 == length) {
      t.held = true;
      t.held_byte = bytes[i];
      break;
    }
    const char character[2] = {t.held ? t.held_byte : bytes[i], t.held ? bytes[i] : bytes[i + 1 < length ? i + 1 : i]};
    t.held = false;
    const bool paired = i + 1 < length || earlier == 1;
    const std::size_t size = paired ? sjis::shown_character_size(character[0], character[1]) : 1;
    i += size - earlier;
    if (character[0] == line_feed || character[0] == carriage_return) {
      ok = end_held_row(s) && ok;
      ok = make_room(t, s.handle) && ok;
      show_held(t, held({1, Shown::own, 0}, character, 0, Breaks::none));
      t.column = 0;
      continue;
    }
    ok = make_room(t, s.handle) && ok;  // `own_character` tries it where it would go
    ok = place(s, own_character(t, character, size)) && ok;
  }
  return flush_terminal(t, s.handle) && ok;
}

// Shows `length` bytes from outside on the terminal of `s`, after what
// waits of its own bytes, cut to `columns` when that is not 0; while it
// wraps, the text of a `name` is kept whole where a break can fall elsewhere.
bool show_outside_text(TextStream& s, Outside source, const char* bytes, std::size_t length, std::size_t columns,
                       bool name) {
  bool ok = flush_stream(s);
  Terminal& t = s.terminal;
  if (!t.opened) {
    open_terminal(t);
    t.opened = true;
  }
  ok = make_room(t, s.handle) && ok;
  const bool wrapped = t.wrap_width > 0;
  // Shown, or held back in the row of a stream that wraps.
  const auto put = [&](const OutsideCharacter& c, const char* at) {
    ok = make_room(t, s.handle) && ok;  // its columns are tried where it would go
    if (wrapped) {
      ok = place(s, outside_character(t, c, at, name)) && ok;
      return;
    }
    t.column += columns_of(t, c);
    show_outside_character(t, c, at);
  };
  if (t.held) {
    // A lead byte that ended the last own write finds no second byte here.
    t.held = false;
    put({1, Shown::none, 0}, "?");
  }
  // A user's text is read in the user's set where it is valid there, as
  // typed; where not, it came in code page 932 like ZOLK's own.
  if (source == Outside::user && t.converts && !all_characters(t, source, bytes, length)) source = Outside::cp932;
  const Cut cut = cut_to(t, source, bytes, length, columns);
  for (std::size_t at = 0; at < cut.end;) {
    const OutsideCharacter c = next_character(t, source, bytes + at, length - at);
    put(c, bytes + at);
    at += c.size;
  }
  if (cut.ellipsis) put({0, Shown::code_point, ellipsis}, "");
  for (std::size_t i = 0; i < cut.dots; ++i) put({1, Shown::as_they_stand, 0}, ".");
  // Its last character, a line end too, was shown as no line end.
  if (length > 0) t.mid_line = true;
  if (!flush_terminal(t, s.handle) || !ok) {
    if (!s.failed) {
      s.failed = true;
      s.error = host::last_error();
    }
    return false;
  }
  return true;
}

// At the end of the process, or of a test's terminal stream: a lead byte
// still waiting shows as "?", and a message that left the cursor in the
// middle of a line gets a line end, so the shell's prompt starts a line.
bool finish_terminal(TextStream& s) {
  Terminal& t = s.terminal;
  if (!t.attached || !t.opened) return true;
  bool ok = true;
  if (t.row_length > 0) ok = show_held_row(s, t.row_length) && flush_terminal(t, s.handle);
  if (t.held) {
    t.held = false;
    ok = make_room(t, s.handle) && show_character(t, "?", 1) && flush_terminal(t, s.handle) && ok;
    t.mid_line = true;
  }
  if (t.mid_line) {
    constexpr char line_end[] = {carriage_return, line_feed};
    ok = show_on_terminal(s, line_end, sizeof line_end) && ok;
  }
  return ok;
}


// Writing: the buffer holds file bytes, already translated; it counts as
// full at `chunk` bytes so that tests can move the block edges.

// Writes the ranges in order, in system calls of at most `chunk` bytes,
// resuming after a short write; the ranges are used up doing it. 0 when all
// were written, else why not: the host's error of the call that failed, or
// `no_room_error` for one that took nothing.
int write_ranges(int handle, ByteRange* ranges, std::size_t count, std::size_t chunk) {
  std::size_t first = 0;
  while (first < count) {
    ByteRange call[range_slots];
    std::size_t used = 0;
    std::size_t total = 0;
    for (std::size_t i = first; i < count && total < chunk; ++i) {
      const std::size_t take = ranges[i].length < chunk - total ? ranges[i].length : chunk - total;
      call[used++] = {ranges[i].bytes, take};
      total += take;
    }
    const long n = host::retry_interrupted([&] { return host::calls().write_gathered(handle, call, used); });
    if (n < 0) return host::last_error();
    if (n == 0) return no_room_error;
    for (std::size_t done = static_cast<std::size_t>(n); done > 0;) {
      const std::size_t step = done < ranges[first].length ? done : ranges[first].length;
      ranges[first].bytes += step;
      ranges[first].length -= step;
      done -= step;
      if (ranges[first].length == 0) ++first;
    }
  }
  return 0;
}

// Ends the buffer's own bytes so far with a range, so that a lent one can
// follow them.
void seal_own_bytes(TextStream& s) {
  if (s.end > s.sealed) s.ranges[s.range_count++] = {s.buffer.data() + s.sealed, s.end - s.sealed};
  s.sealed = s.end;
}

bool write_out(TextStream& s) {
  int error = 0;
  if (s.terminal.attached && s.range_count == 0) {
    // A terminal takes no lent bytes; its own calls leave their error.
    if (!show_on_terminal(s, s.buffer.data(), s.end)) error = host::last_error();
  } else {
    seal_own_bytes(s);
    error = write_ranges(s.handle, s.ranges.data(), s.range_count, s.chunk);
    forget_ranges(s);
  }
  s.end = 0;
  if (error != 0 && !s.failed) {
    s.failed = true;
    s.error = error;
  }
  return error == 0;
}

// Appends raw file bytes, writing the buffer out whenever it fills.
bool append(TextStream& s, const char* bytes, std::size_t length) {
  bool ok = true;
  while (length > 0) {
    std::size_t room = s.chunk - s.end;
    if (room == 0) {
      ok = write_out(s) && ok;
      room = s.chunk;
    }
    std::size_t n = length < room ? length : room;
    if (n > copy_step) n = copy_step;
    std::memcpy(s.buffer.data() + s.end, bytes, n);
    s.end += n;
    bytes += n;
    length -= n;
  }
  return ok;
}

// Writes `length` bytes that stay where they stand until the next write-out,
// as they are: long rows go as a range of their own, short ones are copied.
bool lend(TextStream& s, const char* bytes, std::size_t length) {
  bool ok = true;
  if (length < in_place_minimum || s.is_device || s.terminal.attached) {
    ok = append(s, bytes, length);
    if (s.is_device && s.end > 0) ok = write_out(s) && ok;
    return ok;
  }
  // Room for the own bytes before it, itself, and the own bytes after it.
  if (s.range_count + 3 > range_slots) ok = write_out(s);
  seal_own_bytes(s);
  s.ranges[s.range_count++] = {bytes, length};
  s.lent += length;
  if (s.lent + s.end >= s.chunk) ok = write_out(s) && ok;
  return ok;
}

// Ends the run of bytes copied last: they go to the ranges or the buffer,
// in their order with whatever is written next.
bool close_run(TextStream& s) {
  if (s.run_length == 0) return true;
  const std::size_t length = s.run_length;
  s.run_length = 0;
  return lend(s, s.run_begin, length);
}

// Writes out whatever a writing stream holds of a reading stream's buffer.
void write_out_lent(TextStream& s) {
  close_run(s);
  if (s.range_count > 0) write_out(s);
}

// A stream that is closed holds nothing of another any more, and nothing of
// it is held.
void release_lender_and_borrower(TextStream& s) {
  if (s.borrower != nullptr) {
    write_out_lent(*s.borrower);
    s.borrower->lender = nullptr;
    s.borrower = nullptr;
  }
  if (s.lender != nullptr) {
    if (s.lender->borrower == &s) s.lender->borrower = nullptr;
    s.lender = nullptr;
  }
}

// The reading and copying of the form-feed pass's loop, a call per piece or
// row: the link-time optimisation of the build puts them in line there.

// Tops up a reading stream until `piece_window` bytes wait or the data has
// ended. False when a read failed, now or before.
// How it works, the mark: the 16-byte stream, and the 32-byte one while it
// scans its reads, cut the data at it as they read; otherwise reads leave
// it where it stands, and what hands the bytes out looks for it, the line
// search in its compares, so that no byte at or after it is given. Here the
// few bytes that wait are looked at before each read, so that nothing is
// read once the mark is in the buffer.
bool fill_window(TextStream& s) {
  if (s.failed) return false;
  while (s.end - s.pos < piece_window && !s.at_end) {
    const char* waiting_bytes = s.buffer.data() + s.pos;
    const void* mark = std::memchr(waiting_bytes, end_of_file_mark, s.end - s.pos);
    if (mark != nullptr) {
      end_at_mark(s, static_cast<const char*>(mark));
      break;
    }
    if (!fill_from_file(s)) return false;
  }
  return true;
}

// The byte vectors of the ordinary build's searches: 16 bytes with SSE2,
// else one byte at a time (see "textio/line_scan.h").
struct NarrowLanes {
  // The stream of this search cuts its data at the mark as it reads.
  static constexpr bool tests_marks = false;
#if defined(__SSE2__)
  using Vector = __m128i;
  static Vector all(char c) { return _mm_set1_epi8(c); }
  static Vector at(const char* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vector unaligned(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector without(Vector a, Vector b) { return _mm_andnot_si128(b, a); }
  static unsigned marks(Vector v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static Vector plus(Vector a, Vector b) { return _mm_add_epi8(a, b); }
  static Vector minus(Vector a, Vector b) { return _mm_sub_epi8(a, b); }
  static std::size_t total(Vector v) {
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  // Keeps a block's test a vector at a time, in the order written: left to
  // itself, GCC works out all of the block's vectors first, which takes more
  // registers than SSE2 has, and spills them.
  static void settle(Vector& a, Vector& b) { asm("" : "+x"(a), "+x"(b)); }
#else
  using Vector = unsigned char;
  static Vector all(char c) { return static_cast<Vector>(c); }
  static Vector at(const char* p) { return static_cast<Vector>(*p); }
  static Vector unaligned(const char* p) { return static_cast<Vector>(*p); }
  static Vector equal(Vector a, Vector b) { return a == b ? 0xFF : 0; }
  static Vector either(Vector a, Vector b) { return a | b; }
  static Vector without(Vector a, Vector b) { return a & static_cast<Vector>(~b); }
  static unsigned marks(Vector v) { return v >> 7; }
  static Vector both(Vector a, Vector b) { return a & b; }
  static Vector plus(Vector a, Vector b) { return static_cast<Vector>(a + b); }
  static Vector minus(Vector a, Vector b) { return static_cast<Vector>(a - b); }
  static std::size_t total(Vector v) { return v; }
  static void settle(Vector&, Vector&) {}
#endif
};

// The first LF or end-of-file mark among the `length` bytes at `p`, or
// nullptr. A step at a time, so that most lines take one step and the
// loop's exit is easy to predict.
const char* find_line_end(const char* p, std::size_t length) {
  for (std::size_t i = 0; i < length; i += search_step) {
    const std::uint64_t bits = detail::line_feed_bits<NarrowLanes, false, true>(p + i);
    if (bits != 0) {
      const std::size_t found = i + static_cast<unsigned>(__builtin_ctzll(bits));
      return found < length ? p + found : nullptr;
    }
  }
  return nullptr;
}

// True when the piece's file bytes are exactly what writing it gives: all
// but a piece that ends in an LF without a CR before it.
bool written_as_in_file(const PieceView& piece) {
  return piece.file_length != piece.length || piece.text[piece.length - 1] != '\n';
}

// Starts a new run of copied bytes in `output`, after handing on the one
// before; links the two streams.
bool start_run(TextStream& output, TextStream& input, const char* bytes, std::size_t length, std::uint32_t turn) {
  const bool ok = close_run(output);
  if (output.lender != &input) {
    release_lender_and_borrower(output);
    output.lender = &input;
  }
  if (input.borrower != &output) {
    if (input.borrower != nullptr) write_out_lent(*input.borrower);
    input.borrower = &output;
  }
  output.run_begin = bytes;
  output.run_length = length;
  output.run_turn = turn;
  return ok;
}

// Bytes of `input`'s buffer copied as they stand: the usual case is that they
// follow the run copied last, in the same turn, and only lengthen it.
bool copy_as_in_file(TextStream& output, TextStream& input, const char* bytes, std::size_t length,
                     std::uint32_t turn) {
  if (output.run_length > 0 && output.run_begin + output.run_length == bytes && output.run_turn == turn &&
      output.lender == &input) {
    output.run_length += length;
    return true;
  }
  return start_run(output, input, bytes, length, turn);
}

// The row of `take_plain_lines` from where the stream stands, the data
// ended at a mark the search came upon; `counted` also gives the count of
// the row's lines but its last.
template <bool counted>
[[gnu::always_inline]] inline bool take_row(TextStream& s, const LineStops& stops, PlainLines& lines,
                                            std::size_t* line_count = nullptr) {
  if (s.failed) return false;
  const char* start = s.buffer.data() + s.pos;
  const char* limit = s.buffer.data() + s.end;
  detail::RowFinds finds;
#if defined(ZOLK_WIDE_SEARCH)
  // Data whose marks were cut as it came in is searched without them.
  const detail::PlainRow row =
      !s.wide_search ? detail::plain_lines_end<NarrowLanes, counted>(start, limit, stops.data(), finds)
      : s.scanning_reads
          ? (counted ? detail::wide_cut_counted_lines_end(start, limit, stops.data(), finds)
                     : detail::wide_cut_plain_lines_end(start, limit, stops.data(), finds))
      : counted ? detail::wide_counted_lines_end(start, limit, stops.data(), finds)
                : detail::wide_plain_lines_end(start, limit, stops.data(), finds);
#else
  const detail::PlainRow row = detail::plain_lines_end<NarrowLanes, counted>(start, limit, stops.data(), finds);
#endif
  if (finds.mark != nullptr) end_at_mark(s, finds.mark);
  if (row.end == start) return false;
  const char* last = row.last;
  const char* end = row.end;
  // The last line's translated bytes: its CR LF as an LF, or an LF alone
  // as it stands, which only a counted row holds.
  std::size_t dropped = 1;
  if constexpr (counted) {
    const auto alone = [](const char* from, const char* to) { return to - from < 2 || to[-2] != carriage_return; };
    std::size_t line_feeds = finds.line_feeds;
    // A last line of `piece_limit` bytes and an LF alone, which a block
    // passes, is two pieces: the row ends before it, at the line before.
    if (alone(last, end) && static_cast<std::size_t>(end - last) > piece_limit) {
      if (last == start) return false;
      end = last;
      for (last = end - 1; last != start && last[-1] != line_feed;) --last;
      --line_feeds;
    }
    if (alone(last, end)) dropped = 0;
    *line_count = line_feeds - 1;
  }
  lines.text = start;
  lines.length = static_cast<std::size_t>(last - start);
  lines.last.text = last;
  lines.last.file_length = static_cast<std::size_t>(end - last);
  lines.last.length = lines.last.file_length - dropped;
  detail::ViewRecord::set_turn(lines.last, s.turn);
  s.pos += static_cast<std::size_t>(end - start);
  return true;
}

}  // namespace

bool read_piece(TextStream& s, PieceView& piece) {
  if (s.end - s.pos < piece_window && !fill_window(s)) return false;
  const std::size_t waiting = s.end - s.pos;
  if (waiting == 0) return false;

  const char* start = s.buffer.data() + s.pos;
  std::size_t window = waiting < piece_window ? waiting : piece_window;
  const char* lf = find_line_end(start, window);
  if (lf != nullptr && *lf != line_feed) {
    // No LF stands before the mark: what is left is the bytes up to it.
    end_at_mark(s, lf);
    window = static_cast<std::size_t>(lf - start);
    if (window == 0) return false;
    lf = nullptr;
  }

  std::size_t taken;   // file bytes the piece uses up
  std::size_t length;  // bytes of the piece after translation
  if (lf != nullptr) {
    const std::size_t at = static_cast<std::size_t>(lf - start);
    if (at > 0 && start[at - 1] == '\r') {
      taken = at + 1;  // the CR of a line end is dropped
      length = at;
    } else if (at < piece_limit) {
      taken = at + 1;
      length = at + 1;
    } else {
      // 255 bytes before a bare LF: the LF starts the next piece.
      taken = piece_limit;
      length = piece_limit;
    }
  } else {
    // No LF in view: a full piece, or the rest of the data.
    taken = window < piece_limit ? window : piece_limit;
    length = taken;
  }
  piece.text = start;
  piece.length = length;
  piece.file_length = taken;
  detail::ViewRecord::set_turn(piece, s.turn);
  s.pos += taken;
  return true;
}

// In line wherever the link sees its caller: the copy's pass and the
// listing's are two callers now, and the link-time optimisation no longer
// takes the row's search into either of them by itself.
// GCC says that a function not declared inline might not be inlinable: so
// it is where its caller cannot see it, and there it is an ordinary call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] bool take_plain_lines(TextStream& s, const LineStops& stops, PlainLines& lines) {
  return take_row<false>(s, stops, lines);
}

[[gnu::always_inline]] bool take_counted_lines(TextStream& s, const LineStops& stops, PlainLines& lines,
                                               std::size_t& counted) {
  return take_row<true>(s, stops, lines, &counted);
}
#pragma GCC diagnostic pop

bool copy_piece(TextStream& output, TextStream& input, const PieceView& piece) {
  if (!written_as_in_file(piece)) return write_bytes(output, piece.text, piece.length);
  return copy_as_in_file(output, input, piece.text, piece.file_length, detail::ViewRecord::turn(piece));
}

bool write_all(int handle, const char* bytes, std::size_t length) {
  ByteRange all{bytes, length};
  return length == 0 || write_ranges(handle, &all, 1, length) == 0;
}

TextStream* adopt_for_reading(int handle) {
  TextStream* s = claim_stream(handle, Direction::reading);
  if (s == nullptr) host::calls().close(handle);
  return s;
}

TextStream* adopt_file_for_reading(int handle, long long size) {
  TextStream* s = adopt_for_reading(handle);
  if (s != nullptr) s->half_size = half_size_for(size);
  return s;
}

TextStream* adopt_for_writing(int handle) {
  TextStream* s = claim_stream(handle, Direction::writing);
  if (s == nullptr) host::calls().close(handle);
  return s;
}

bool read_line(TextStream& s, LinePiece& piece) {
  PieceView view;
  if (!read_piece(s, view)) return false;
  copy_translated(view, piece.text.data());
  piece.length = view.length;
  return true;
}

bool write_bytes(TextStream& s, const char* bytes, std::size_t length) {
  bool ok = close_run(s);
  while (length > 0) {
    const char* lf = static_cast<const char*>(std::memchr(bytes, line_feed, length));
    if (lf == nullptr) {
      ok = append(s, bytes, length) && ok;
      break;
    }
    const std::size_t line = static_cast<std::size_t>(lf - bytes);
    constexpr char line_end[] = {carriage_return, line_feed};
    ok = append(s, bytes, line) && ok;
    ok = append(s, line_end, sizeof line_end) && ok;
    bytes = lf + 1;
    length -= line + 1;
  }
  if (s.is_device && s.end > 0) ok = write_out(s) && ok;
  return ok;
}

bool copy_lines(TextStream& output, TextStream& input, const PlainLines& lines) {
  return lines.length == 0 ||
         copy_as_in_file(output, input, lines.text, lines.length, detail::ViewRecord::turn(lines.last));
}

bool write_in_place(TextStream& s, const char* bytes, std::size_t length) {
  const bool ok = close_run(s);
  return lend(s, bytes, length) && ok;
}

bool write_text(TextStream& s, const char* text) {
  return write_bytes(s, text, std::strlen(text));
}

bool write_user_text(TextStream& s, const char* text) {
  if (!s.terminal.attached) return write_text(s, text);
  return show_outside_text(s, Outside::user, text, std::strlen(text), 0, true);
}

bool write_host_words(TextStream& s, const char* text) {
  if (!s.terminal.attached) return write_text(s, text);
  return show_outside_text(s, Outside::user, text, std::strlen(text), 0, false);
}

bool write_manual_text(TextStream& s, const char* bytes, std::size_t length, bool utf8, std::size_t columns) {
  if (s.terminal.attached) {
    return show_outside_text(s, utf8 ? Outside::utf8 : Outside::cp932, bytes, length, columns, false);
  }
  bool ok = close_run(s);
  ok = append(s, bytes, length) && ok;
  if (s.is_device && s.end > 0) ok = write_out(s) && ok;
  return ok;
}

std::size_t terminal_columns(const TextStream& s) {
  const int columns = host::calls().terminal_width(s.handle);
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

void wrap_lines(TextStream& s, bool on) {
  Terminal& t = s.terminal;
  if (!t.attached) return;
  // What waits of the stream's own bytes was written before the change.
  bool ok = flush_stream(s);
  if (on) {
    t.wrap_width = terminal_columns(s);
    return;
  }
  if (t.row_length > 0) ok = show_held_row(s, t.row_length) && flush_terminal(t, s.handle) && ok;
  t.wrap_width = 0;
  t.unbroken = false;
  if (!ok && !s.failed) {
    s.failed = true;
    s.error = host::last_error();
  }
}

std::size_t shift_jis_columns(const char* text) {
  std::size_t columns = 0;
  while (*text != '\0') {
    const std::size_t size = sjis::shown_character_size(text[0], text[1]);
    columns += size;  // a double-byte character in two columns, any other byte in one
    text += size;
  }
  return columns;
}

void tune(TextStream& s, const Tuning& tuning) {
  s.chunk = tuning.chunk;
  s.half_size = tuning.half_size;
  s.wide_search = tuning.wide_search && has_wide_loads();
  s.scanning_reads = s.direction == Direction::reading && s.wide_search && tuning.scan_reads;
}

std::size_t waiting(const TextStream& s) { return s.end - s.pos; }

bool searches_wide(const TextStream& s) { return s.wide_search; }

std::uint64_t known_ascii_bytes(const TextStream& s) { return s.ascii_bytes; }

TextStream* adopt_terminal_for_writing(int handle, const char* codeset) {
  TextStream* s = adopt_for_writing(handle);
  if (s == nullptr) return nullptr;
  s->is_device = true;
  s->terminal.attached = true;
  std::snprintf(s->terminal.codeset, sizeof s->terminal.codeset, "%s", codeset);
  return s;
}

bool flush_stream(TextStream& s) {
  if (s.direction != Direction::writing) return true;
  const bool ok = close_run(s);
  if (s.end == 0 && s.range_count == 0) return ok;
  return write_out(s) && ok;
}

bool close_stream(TextStream& s) {
  // A reading stream whose bytes a writing stream still holds, lent, has
  // that stream write them out first: closing the manual writes out what the
  // copy was lent of it, and a failure to write them is the copy's, seen at
  // its own close.
  release_lender_and_borrower(s);
  bool ok = flush_stream(s) && !s.failed;
  ok = finish_terminal(s) && ok;
  close_terminal(s.terminal);
  // Interrupted, close(2) has still closed the file, and what was written
  // waits in the system as after any close: no failure of the stream's.
  if (host::calls().close(s.handle) != 0 && errno != EINTR) {
    if (ok) s.error = host::last_error();
    ok = false;
  }
  release_stream(s);
  return ok;
}

void discard_stream(TextStream& s) {
  s.end = 0;
  s.run_length = 0;
  forget_ranges(s);
  release_lender_and_borrower(s);
  close_terminal(s.terminal);
  host::calls().close(s.handle);
  release_stream(s);
}

bool stream_failed(const TextStream& s) { return s.failed; }

int stream_error(const TextStream& s) { return s.error; }

bool shows_on_terminal(const TextStream& s) { return s.terminal.attached; }

TextStream& standard_output() { return standard_stream(output_stream, 1); }

TextStream& standard_error() { return standard_stream(error_stream, 2); }

void flush_all_streams() {
  if (output_stream.in_use) flush_stream(output_stream);
  if (error_stream.in_use) flush_stream(error_stream);
  if (output_stream.in_use) finish_terminal(output_stream);
  if (error_stream.in_use) finish_terminal(error_stream);
  for (std::size_t slot = 0; slot < stream_slots; ++slot) {
    if ((slots_in_use & 1u << slot) != 0) flush_stream(file_streams[slot]);
  }
}

}  // namespace textio
