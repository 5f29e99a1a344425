// DOS text streams: CR LF line ends and the 0x1A end-of-file mark in files
// and on the console, LF alone and NUL-terminated texts inside the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host.h"

namespace textio {

/// Bytes a stream holds between the file and the caller. Its size changes no
/// byte of any file; it only sets how much each system call moves.
inline constexpr std::size_t block_size = 256 * 1024;

/// Room a line piece needs: at most 255 bytes and the NUL behind them.
inline constexpr std::size_t piece_capacity = 256;
inline constexpr std::size_t piece_limit = piece_capacity - 1;

/// One line piece as `read_line` delivers it. `length` counts every byte of
/// the piece, NUL bytes read from the file included; `text[length]` is NUL.
struct LinePiece {
  std::array<char, piece_capacity> text;
  std::size_t length;
};

enum class Direction : std::uint8_t { reading, writing };

/// Bytes kept in front of each half of a reading stream's buffer: room for
/// the unread tail of the other half, which is always shorter than a piece.
inline constexpr std::size_t tail_room = piece_capacity;

/// The line search loads this many bytes a step, so it may read up to one
/// step less a byte past the bytes it looks at; the buffer keeps that much
/// slack behind its second half.
inline constexpr std::size_t search_step = 64;
inline constexpr std::size_t search_slack = search_step;

/// How a writing stream that goes to a terminal shows its bytes. Files and
/// pipes get the bytes of the text translation; a terminal whose character
/// set is not Shift_JIS (or plain ASCII) gets them converted from code page
/// 932, a character at a time: what does not convert shows as "?", and a lead
/// byte that ends one write waits for the next, so a character cut between
/// two writes still shows as one.
struct Terminal {
  bool attached = false;  // the stream goes to a terminal
  bool opened = false;    // its character set has been looked at (at the first write)
  bool converts = false;  // bytes are converted, not passed as they stand
  bool user_text = false;  // what is being written came from the user
  bool held = false;      // `held_byte`, a lead byte, waits for its second byte
  char held_byte = 0;
  bool mid_line = false;  // the last byte shown was no line end
  char codeset[32] = {};  // the character set; empty: the locale's
  void* to_terminal = nullptr;  // the host's converters
  void* check = nullptr;
  std::size_t used = 0;  // bytes of `shown` waiting
  alignas(8) char shown[4096];  // converted output (UTF-16 units on Windows)
};

/// Bytes that stand somewhere else, as a writing stream keeps what it was
/// lent: lent ranges, and the stretches of its own buffer between them, go
/// to the file in one gathered write.
using host::ByteRange;
using host::range_slots;

/// One open file, read or written (never both), through the text translation.
///
/// Reading: the buffer is two halves of `half_size` bytes, each with
/// `tail_room` in front of it. The file is read into one half until it is
/// full; then the buffer turns: what is left unread moves in front of the
/// other half, `turn` counts one up, and reading goes on there. A piece
/// handed out in turn t stays where it is until the buffer starts turn t + 2,
/// and one `read_piece` turns it at most once, so every view outlives the
/// next read. A writing stream that was lent bytes of the buffer (by
/// `copy_piece` and `copy_lines`) writes them out when the buffer turns.
/// `buffer[pos, end)` holds the file bytes not yet handed out, cut at the
/// first 0x1A; reading never changes a byte of the buffer it has handed out.
///
/// Writing: `buffer[0, end)` holds file bytes, already translated, that wait
/// to be written. Bytes lent by a reading stream wait in `ranges` instead, in
/// order with the buffer's own: `ranges[0, range_count)` are written first,
/// then `buffer[sealed, end)`; the bytes copied last wait as a run that may
/// still grow, and go to the ranges or the buffer at the next other write.
struct TextStream {
  int handle = -1;
  Direction direction = Direction::reading;
  bool in_use = false;
  bool at_end = false;        // reading: the file or a 0x1A mark has ended the data
  bool failed = false;        // a read or write failed or fell short
  bool is_device = false;     // writing to a character device: flush after every call
  Terminal terminal;          // writing to a terminal: how it shows the bytes
  std::size_t pos = 0;
  std::size_t end = 0;
  /// Most bytes one system call moves, at most `block_size`; tests lower it
  /// to shift block edges.
  std::size_t chunk = block_size;
  /// Reading: bytes in each half, from `min_half_size` to `block_size`; tests
  /// lower it before the first read so that the buffer turns often.
  std::size_t half_size = block_size;
  /// Reading: how often the buffer has turned; its lowest bit names the half.
  std::uint32_t turn = 0;
  /// Reading: the line search uses the processor's widest loads where it has
  /// them; tests turn them off, so that both searches are tried.
  bool wide_search = false;
  /// Writing: what waits besides `buffer[sealed, end)`, and how many of its
  /// bytes were lent.
  std::array<ByteRange, range_slots> ranges;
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
  /// The two halves, and slack behind them for the line search's wide loads.
  /// Writing uses the first `block_size` bytes.
  alignas(search_step) std::array<char, 2 * (tail_room + block_size) + search_slack> buffer;
};

/// The smallest half: one that holds a whole piece, so that a turn always
/// brings enough bytes for the next one and never a second turn with them.
inline constexpr std::size_t min_half_size = piece_capacity;

/// A line piece where it stands in a reading stream's buffer, as the file's
/// bytes: `file_length` bytes at `text`, not NUL-terminated. Translated, the
/// piece is `length` bytes: the same, except that a piece whose LF stood as
/// CR LF in the file has `file_length == length + 1`, and its translated
/// last byte is that LF. `turn` is the stream's turn when it was handed out:
/// it stays valid until the stream starts turn `turn + 2`.
struct PieceView {
  const char* text;
  std::size_t length;
  std::size_t file_length;
  std::uint32_t turn = 0;
};

/// True while `piece` stays valid through the next `read_piece` of `stream`:
/// it is of the stream's current turn. A view that is not must be used up
/// before that read.
inline bool outlives_next_read(const TextStream& stream, const PieceView& piece) {
  return piece.turn == stream.turn;
}

/// The translated piece as a NUL-terminated text in `out`, which holds
/// `piece_capacity` bytes: the file bytes with the CR of a CR LF dropped.
inline void copy_translated(const PieceView& piece, char* out) {
  std::memcpy(out, piece.text, piece.length);
  if (piece.file_length != piece.length) out[piece.length - 1] = '\n';
  out[piece.length] = '\0';
}

/// True when the piece ends its line: its translated last byte is an LF.
inline bool ends_line(const PieceView& piece) {
  return piece.file_length != piece.length || piece.text[piece.length - 1] == '\n';
}

/// True when the piece's file bytes are exactly what writing it gives: all
/// but a piece that ends in an LF without a CR before it.
inline bool written_as_in_file(const PieceView& piece) {
  return piece.file_length != piece.length || piece.text[piece.length - 1] != '\n';
}

/// Readies the process for its streams, before anything else: descriptors
/// 0, 1 and 2 are open (on /dev/null where they were closed), so that no
/// file of the run can become standard output; and a write that the system
/// refuses, to a closed pipe or past a file-size limit, fails as a write
/// instead of ending the process.
void start_streams();

/// An existing regular file opened for reading at its first byte, or nullptr
/// when it cannot be read (missing, access refused) or is no regular file (a
/// directory, a FIFO, a device). Creates nothing and never waits.
TextStream* open_for_reading(const char* path);

/// A file opened for writing and emptied, or created empty (mode 0644 less
/// the umask); nullptr when it is read-only or can be neither opened nor
/// created.
TextStream* create_for_writing(const char* path);

/// Takes over a descriptor that is already open for reading, at its first
/// byte. Never gives nullptr for a valid descriptor while a stream slot is
/// free.
TextStream* adopt_for_reading(int handle);

/// Takes over a descriptor that is already open for writing, such as a
/// temporary file the caller created itself. Never gives nullptr for a valid
/// descriptor while a stream slot is free.
TextStream* adopt_for_writing(int handle);

/// Stores the next line piece: translated bytes up to and including the next
/// LF, at most 255, then a NUL. False at the end of the data or on a failed
/// read; when no byte came, `piece` is left exactly as it was.
bool read_line(TextStream& stream, LinePiece& piece);

// The calls of the form-feed pass's loop, inline and defined in
// "textio/line_scan.h", which their callers include.

/// `read_line` without the copy: the next piece as a view into the stream.
inline bool read_piece(TextStream& stream, PieceView& piece);

/// Lines that can be copied as they stand, taken together: `length` file
/// bytes at `text`, and behind them the last line as a piece of its own.
struct PlainLines {
  const char* text;
  std::size_t length;
  PieceView last;
};

/// The two bytes that end a row of plain lines where a line begins with one
/// of them (the same byte twice for one).
using LineStops = std::array<char, 2>;

/// Takes, from a line start and without reading, the longest row of whole
/// lines that already wait in the buffer where each line is one piece ending
/// in CR LF and none begins with a byte of `stops`; each is what
/// `read_piece` would give next. False, taking nothing, when not even one
/// line is such a line. The views are of the stream's current turn.
inline bool take_plain_lines(TextStream& stream, const LineStops& stops, PlainLines& lines);

/// Writes `length` bytes, each LF as CR LF, every other byte unchanged, NUL
/// included. False when a system write failed or fell short during the call.
bool write_bytes(TextStream& stream, const char* bytes, std::size_t length);

/// Copies a piece that `input` handed out to `output` as it stands: its
/// bytes, NUL bytes included, and its LF as CR LF. Pieces that follow each
/// other in the file go together, from where they stand in the input's
/// buffer where that pays; the output holds them until it writes out, and
/// writes out before the input moves them. Any part of a piece handed out is
/// a piece too. False when a system write failed during the call.
inline bool copy_piece(TextStream& output, TextStream& input, const PieceView& piece);

/// Copies the lines of a row that `input` handed out, all but its last, as
/// `copy_piece` copies pieces.
bool copy_lines(TextStream& output, TextStream& input, const PlainLines& lines);

/// Writes `length` bytes that stand somewhere the caller keeps unchanged
/// until the stream's next write-out, as they are, from where they stand:
/// long rows are lent to the stream, short ones copied.
bool write_in_place(TextStream& stream, const char* bytes, std::size_t length);

/// Writes the bytes of `text` before its first NUL, as `write_bytes` does.
bool write_text(TextStream& stream, const char* text);

/// `write_text` for a text that came from the user, in the host's own
/// encoding (a path built from /D, a switch word): a terminal that converts
/// shows it as it stands where it is valid in the terminal's character set,
/// and converts it like the rest where it is not. Files and pipes get the
/// same bytes as from `write_text`.
bool write_user_text(TextStream& stream, const char* text);

/// A writing stream over `handle` that shows its bytes as a terminal in the
/// character set `codeset` would be shown them: for tests of the terminal
/// path without a terminal. Closing it ends it as the end of the process
/// ends a terminal stream.
TextStream* adopt_terminal_for_writing(int handle, const char* codeset);

/// Writes out what waits, closes the file and frees the stream, which is gone
/// afterwards in every case. False when the waiting bytes were not all
/// written, an earlier write had failed, or the close failed.
bool close_stream(TextStream& stream);

/// Closes the file without writing what waits: for a copy being abandoned.
void discard_stream(TextStream& stream);

/// Writes out what waits in a writing stream, keeping it open.
bool flush_stream(TextStream& stream);

/// True once a read or write of this stream has failed or fallen short.
bool stream_failed(const TextStream& stream);

/// Standard output and standard error, translated like every other stream.
/// Output to a character device is written at the end of each call; output
/// to a file or pipe waits for a full block or the end of the process.
TextStream& standard_output();
TextStream& standard_error();

/// Writes out what waits in every open writing stream: standard output first,
/// then standard error, then files. Runs by itself when the process exits;
/// a terminal then also shows a lead byte still waiting (as "?"), and a line
/// end where the last message left the cursor in the middle of a line.
void flush_all_streams();

}  // namespace textio
