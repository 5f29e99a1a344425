// The layout of a text stream, for the stream's own files. Callers use the
// calls of "textio/textio.h".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "textio/textio.h"

namespace textio {

/// Bytes a stream holds between the file and the caller. Its size changes no
/// byte of any file; it only sets how much each system call moves.
inline constexpr std::size_t block_size = 256 * 1024;

/// The file bytes one line piece can use up: `piece_limit` bytes, or one
/// less and a CR LF. Before each piece this many wait, or the data has ended,
/// so that a CR is always judged with the byte behind it in view.
inline constexpr std::size_t piece_window = piece_limit + 1;

/// The smallest half: one that holds a whole window, so that a turn always
/// brings enough bytes for the next piece and never a second turn with them.
inline constexpr std::size_t min_half_size = piece_window;

/// The largest regular files that a reading stream reads in halves of
/// 16 KiB, of 64 KiB and of 128 KiB; a larger one takes halves of
/// `block_size`.
inline constexpr long long tiny_file_limit = 256LL * 1024;
inline constexpr long long small_file_limit = 4LL * 1024 * 1024;
inline constexpr long long middle_file_limit = 64LL * 1024 * 1024;

/// The halves a reading stream takes for a regular file of `size` bytes at
/// its open. Each page of a half costs a fault the first time it is used,
/// and each turn a read and a write more: a small manual, read in a few
/// turns of small halves, touches few pages; a large one, read in many
/// turns, pays for the calls, and below 64 MiB less for halves that stay in
/// the processor's second-level cache than for the calls. A file that grows
/// after the open is read to its end all the same, in more turns.
inline constexpr std::size_t half_size_for(long long size) {
  if (size <= tiny_file_limit) return 16 * 1024;
  if (size <= small_file_limit) return 64 * 1024;
  if (size <= middle_file_limit) return 128 * 1024;
  return block_size;
}

enum class Direction : std::uint8_t { reading, writing };

/// The page of the systems ZOLK runs on: a stream starts at one, so that its
/// fields lie on a single page.
inline constexpr std::size_t page_size = 4096;

/// Bytes kept in front of each half of a reading stream's buffer: room for
/// the unread tail of the other half, which is always shorter than a window
/// (the buffer turns only when fewer than a window wait).
inline constexpr std::size_t tail_room = piece_window;

/// The line search loads this many bytes a step, so it may read up to one
/// step less a byte past the bytes it looks at; the buffer keeps that much
/// slack behind its second half.
inline constexpr std::size_t search_step = 64;
inline constexpr std::size_t search_slack = search_step;

/// A character of a wrapped line held back from the terminal until a break or
/// the line's end settles its row (see `wrap_lines`): how it is shown, its
/// columns, and where a break may fall beside it.
struct HeldCharacter {
  char32_t value;        // its code point, or its code page 932 bytes, the first lowest
  std::uint8_t size;     // its bytes in the text it came in
  std::uint8_t how;      // how it is shown (`Shown` in text_stream.cpp)
  std::uint8_t columns;  // as the terminal shows it
  std::uint8_t breaks;   // a blank, a 、 or 。, part of a word, or none (`Breaks` there)
};

/// The most characters a wrapped row holds back: a row that outgrows it,
/// which takes a terminal wider than this many columns, is shown unbroken to
/// its line's end.
inline constexpr std::size_t held_row_limit = 512;

/// How a writing stream that goes to a terminal shows its bytes. Files and
/// pipes get the bytes of the text translation; a terminal whose character
/// set is not Shift_JIS (or plain ASCII) gets them converted from code page
/// 932, a character at a time: what does not convert shows as "?", and a lead
/// byte that ends one write waits for the next, so a character cut between
/// two writes still shows as one. A text from outside is shown a character at
/// a time too, its controls as escapes. The column the cursor stands in is
/// counted always; while lines are wrapped, the characters of its row wait in
/// `row` until a break or the line's end settles where the row ends.
struct Terminal {
  bool attached = false;  // the stream goes to a terminal
  bool opened = false;    // its character set has been looked at (at the first write)
  bool converts = false;  // bytes are converted, not passed as they stand
  bool utf8 = false;      // it converts to UTF-8, which the streams read and write themselves
  bool held = false;      // `held_byte`, a lead byte, waits for its second byte
  char held_byte = 0;
  bool mid_line = false;  // the last byte shown was no line end
  std::uint8_t tried = 0;  // the converters below asked for so far, a bit each
  char codeset[32] = {};  // the character set; empty: the locale's
  void* to_terminal = nullptr;  // the host's converters: from code page 932,
  void* from_user = nullptr;    // from the terminal's set and from code page 932
  void* from_cp932 = nullptr;   // to code points, and from code points to the
  void* from_points = nullptr;  // terminal's set; each opened when first needed
  std::size_t used = 0;  // bytes of `shown` waiting
  std::size_t column = 0;      // columns of the row the cursor is in, those held back in `row` included
  std::size_t wrap_width = 0;  // while lines are wrapped: the terminal's width; else 0
  bool unbroken = false;       // the row outgrew `row`: the rest of its line is shown as it comes
  std::size_t row_length = 0;  // characters held back in `row`
  // The arrays last, behind everything a stream sets when it is claimed.
  alignas(8) char shown[4096] = {};  // converted output (UTF-16 units on Windows)
  HeldCharacter row[held_row_limit] = {};
};

/// Bytes that stand somewhere else, as a writing stream keeps what it was
/// lent: lent ranges, and the stretches of its own buffer between them, go
/// to the file in one gathered write.
using host::ByteRange;
using host::range_slots;

/// One open file, read or written (never both), through the text translation.
/// Every member starts as zero bytes, so that the streams' static storage
/// is written by nothing before `main` and a page of it only when a run
/// uses it; the stream is set up when it is claimed.
///
/// Reading: the buffer is two halves of `half_size` bytes, each with
/// `tail_room` in front of it. The file is read into one half until it is
/// full; then the buffer turns: what is left unread moves in front of the
/// other half, `turn` counts one up, and reading goes on there. A piece
/// handed out in turn t stays where it is until the buffer starts turn t + 2,
/// and one `read_piece` turns it at most once, so every view outlives the
/// next read; a view keeps its turn where only the stream reads it. A
/// writing stream that was lent bytes of the buffer (by `copy_piece` and
/// `copy_lines`) writes them out when the buffer turns or the reading stream
/// closes.
/// `buffer[pos, end)` holds the file bytes not yet handed out; a 0x1A among
/// them cuts `end` there when what hands the bytes out comes upon it, or
/// before the next read (`at_end`): no byte at or after it is handed out.
/// Reading never changes a byte of the buffer it has handed out.
///
/// Writing: `buffer[0, end)` holds file bytes, already translated, that wait
/// to be written. Bytes lent by a reading stream wait in `ranges` instead, in
/// order with the buffer's own: `ranges[0, range_count)` are written first,
/// then `buffer[sealed, end)`; the bytes copied last wait as a run that may
/// still grow, and go to the ranges or the buffer at the next other write.
struct alignas(page_size) TextStream {
  int handle = 0;  // while `in_use`
  Direction direction = Direction::reading;
  bool in_use = false;
  bool at_end = false;        // reading: the file or a 0x1A mark found has ended the data
  bool failed = false;        // a read or write failed or fell short
  int error = 0;              // and the host's error for it, or for a failed close
  bool is_device = false;     // writing to a character device: flush after every call
  std::size_t pos = 0;
  std::size_t end = 0;
  /// Most bytes one system call moves, at most `block_size`; tests lower it
  /// to shift block edges (`tune`).
  std::size_t chunk = 0;
  /// Reading: bytes in each half, from `min_half_size` to `block_size`: for a
  /// regular file as `half_size_for` its size at the open, else `block_size`;
  /// tests set it before the first read, so that the buffer turns often
  /// (`tune`).
  std::size_t half_size = 0;
  /// Reading: how often the buffer has turned; its lowest bit names the half.
  std::uint32_t turn = 0;
  /// Reading: the line search uses the processor's widest loads where the
  /// build and the processor have them; tests choose through `tune`, so that
  /// both searches are tried.
  bool wide_search = false;
  /// Reading with the wide search, while no byte above 0x7F has come in:
  /// each read is looked at whole for such a byte and for the 0x1A mark,
  /// which is cut there as it comes in, so that the line search leaves out
  /// its compares for the mark (see `fill_from_file`).
  bool scanning_reads = false;
  /// Reading: bytes read from the file so far, and how many of the first of
  /// them the scans of the reads found to hold no byte above 0x7F.
  std::uint64_t file_bytes = 0;
  std::uint64_t ascii_bytes = 0;
  /// Writing: what waits besides `buffer[sealed, end)` (`ranges`, below),
  /// and how many of its bytes were lent.
  std::size_t range_count = 0;
  std::size_t sealed = 0;
  std::size_t lent = 0;
  /// Writing: the bytes of a reading stream copied last, as they stand there,
  /// still growing while the next piece follows them in the same turn; and
  /// that stream.
  const char* run_begin = nullptr;
  std::size_t run_length = 0;
  std::uint32_t run_turn = 0;
  TextStream* lender = nullptr;
  /// Reading: the writing stream that holds bytes of this buffer, which must
  /// write them out before the buffer moves them.
  TextStream* borrower = nullptr;
  // The arrays behind the fields: a stream that is claimed sets those alone,
  // on the one page that the stream's alignment gives them.
  std::array<ByteRange, range_slots> ranges = {};
  Terminal terminal;  // writing to a terminal: how it shows the bytes
  /// The two halves, and slack behind them for the line search's wide loads.
  /// Writing uses the first `block_size` bytes.
  alignas(search_step) std::array<char, 2 * (tail_room + block_size) + search_slack> buffer = {};
};

}  // namespace textio
