// DOS text streams: CR LF line ends and the 0x1A end-of-file mark in files
// and on the console, LF alone and NUL-terminated texts inside the program.
// This is the whole interface: it stands on the standard library alone. The
// stream's layout and its line search are its own, and tests tune it
// through "textio/testing.h".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace textio {

/// The most bytes a line piece holds.
inline constexpr std::size_t piece_limit = 255;
/// Room a line piece needs as a text: its bytes and the NUL behind them.
inline constexpr std::size_t piece_capacity = piece_limit + 1;

/// One line piece as `read_line` delivers it. `length` counts every byte of
/// the piece, NUL bytes read from the file included; `text[length]` is NUL.
struct LinePiece {
  std::array<char, piece_capacity> text;
  std::size_t length;
};

/// One open file, read or written (never both), through the text
/// translation. Streams live in static storage and are handed out by the
/// calls below.
struct TextStream;

/// A line piece where it stands in a reading stream's buffer, as the file's
/// bytes: `file_length` bytes at `text`, not NUL-terminated. Translated, the
/// piece is `length` bytes: the same, except that a piece whose LF stood as
/// CR LF in the file has `file_length == length + 1`, and its translated
/// last byte is that LF. It stays valid through the next read of its stream.
/// A view also carries the stream's own record of where it came from, which
/// only the stream reads; one made by hand is none of a stream's.
namespace detail {
struct ViewRecord;
}
struct PieceView {
  const char* text = nullptr;
  std::size_t length = 0;
  std::size_t file_length = 0;

  PieceView() = default;
  PieceView(const char* bytes, std::size_t translated, std::size_t in_file)
      : text(bytes), length(translated), file_length(in_file) {}

 private:
  friend struct detail::ViewRecord;
  std::uint32_t turn_ = 0;
};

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

/// `open_for_reading` of `name` in the directory open at `directory`, a
/// descriptor of the host's (`host::current_directory` for a path of the
/// process's own); on Windows `name` is a whole path.
TextStream* open_for_reading_in(int directory, const char* name);

/// What tells whether an open file changed: its size, its modification and
/// change times and its count of links (on Windows its size and last-write
/// time); and what a watch on it saw (`end_watch`), whatever the clock.
struct FileState {
  long long size = 0;
  long long modified_seconds = 0, modified_nanoseconds = 0;
  long long changed_seconds = 0, changed_nanoseconds = 0;
  long long links = 0;
  bool seen_written = false;     // a write or a truncation, or what the watch lost
  bool seen_attributes = false;  // its mode, owner, times or links changed
};

/// Whether a file's bytes are as they were: the same size and modification
/// time and no write seen; and the same change time and no change of its
/// attributes seen, unless its count of links fell. A rename over the file
/// or its removal unlinks it, which changes that time and not its bytes; a
/// link added or a chmod is a change, since nothing tells it from a writer
/// that put the modification time back.
constexpr bool unchanged(const FileState& before, const FileState& after) {
  return before.size == after.size && before.modified_seconds == after.modified_seconds &&
         before.modified_nanoseconds == after.modified_nanoseconds && !after.seen_written &&
         (after.links < before.links ||
          (before.changed_seconds == after.changed_seconds &&
           before.changed_nanoseconds == after.changed_nanoseconds && !after.seen_attributes));
}

/// The state of the file `stream` has open, from its descriptor: false when
/// the system cannot tell.
bool file_state(const TextStream& stream, FileState& state);

/// A watch on an open file for what is done to it on this machine, which
/// sees a write however coarse the file system's clock (inotify, on Linux):
/// a descriptor of the host's and the watch in it, or none (-1).
struct FileWatch {
  int handle = -1;
  int watched = -1;
};

/// Starts watching the file `stream` has open for writes and changes of its
/// attributes: through the descriptor's name under /proc, or, where that is
/// hidden, through `name` in `folder` (a path of the process's, "" for the
/// current directory) when that path still names the open file once it is
/// watched. None where the file system's times, once read, show every later
/// change (the fine-grained change times of current Linux on tmpfs, ext4,
/// XFS and Btrfs) and the file has not changed in the last two seconds (a
/// write under way has its time from its start), and where the host has no
/// such watch or any of its calls fails: then the times alone tell.
FileWatch watch_file(const TextStream& stream, const char* folder, const char* name);

/// Ends `watch`, after the last read of its file: what it saw since it was
/// made goes into `state` (`seen_written`, `seen_attributes`; an event it
/// cannot place, an overflow of its queue among them, as a write). Nothing
/// where it saw nothing, could not tell, or is none. Its descriptor, which
/// then watches nothing, is left open for the process's end to close: closed
/// at once, it would wait a clock tick or more for the system to let go of
/// the watch.
void end_watch(FileWatch& watch, FileState& state);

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

/// `read_line` without the copy: the next piece as a view into the stream.
bool read_piece(TextStream& stream, PieceView& piece);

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
/// line is such a line.
bool take_plain_lines(TextStream& stream, const LineStops& stops, PlainLines& lines);

/// `take_plain_lines` for a caller that numbers the lines and copies none,
/// so that a line may end in an LF alone as well as in CR LF: the longest
/// row of whole lines that wait, each of them one piece that begins with no
/// byte of `stops`, or two where it is no row's last line (`piece_limit`
/// bytes, then the LF); `counted` gets the count of the row's lines but its
/// last, found in the same search. False, taking nothing, when not even one
/// line is such a line.
bool take_counted_lines(TextStream& stream, const LineStops& stops, PlainLines& lines, std::size_t& counted);

/// Whether the line search of `stream` uses 32-byte loads: the processor
/// has them and no test turned them off. A scan of the same bytes elsewhere
/// goes by it too.
bool searches_wide(const TextStream& stream);

/// How many of the file's first bytes, as stored, are known to hold no byte
/// above 0x7F: the stream with 32-byte loads looks at each read whole for
/// one until it comes in, and knows no more past it; the 16-byte stream
/// (and one whose scan a test turned off) knows none, 0. A scan of the same
/// bytes for such a byte, from the file's first, may skip them.
std::uint64_t known_ascii_bytes(const TextStream& stream);

/// Writes `length` bytes, each LF as CR LF, every other byte unchanged, NUL
/// included. False when a system write failed or fell short during the call.
bool write_bytes(TextStream& stream, const char* bytes, std::size_t length);

/// Copies a piece that `input` handed out to `output` as it stands: its
/// bytes, NUL bytes included, and its LF as CR LF. Pieces that follow each
/// other in the file go together, from where they stand in the input's
/// buffer where that pays; the output holds them until it writes out, and
/// writes out before the input moves them. Any part of a piece handed out is
/// a piece too. False when a system write failed during the call.
bool copy_piece(TextStream& output, TextStream& input, const PieceView& piece);

/// Copies the lines of a row that `input` handed out, all but its last, as
/// `copy_piece` copies pieces.
bool copy_lines(TextStream& output, TextStream& input, const PlainLines& lines);

/// Writes the bytes of `text` before its first NUL, as `write_bytes` does.
bool write_text(TextStream& stream, const char* text);

/// `write_text` for a text that came from outside, in the host's own
/// encoding (a path built from /D, the current folder, a switch word, the
/// program's name): a terminal that converts shows it as it stands where it
/// is valid in the terminal's character set, and converts it like the rest
/// where it is not. On every terminal each control in it, a C0 control byte,
/// DEL or a C1 control (U+0080-U+009F, after the conversion), is shown as
/// `\x` and two capital hex digits of its byte or code point, never as
/// itself, a line end too; a backslash stays a backslash; a terminal that is
/// shown bytes as they stand keeps 0x80-0x9F, lead bytes of Shift_JIS there.
/// Files and pipes get the same bytes as from `write_text`.
bool write_user_text(TextStream& stream, const char* text);

/// Writes `length` bytes of the manual (Shift_JIS, or UTF-8 when `utf8`) as a
/// line of a listing shows them. On a terminal: converted from the manual's
/// encoding to the terminal's character set ("?" for what it lacks, and for
/// bytes that are no character; on a terminal that shows bytes as they stand,
/// the C locale or Shift_JIS, as code page 932 bytes, a UTF-8 manual
/// converted to code page 932), every control byte shown as an escape as in
/// `write_user_text` (the manual is outside text), and when `columns` > 0 cut
/// to at most that many columns (a double-width character takes two, an
/// escape four), with "…" (in the terminal's set; "..." where it lacks it)
/// where it was cut, the "…" within the columns. Elsewhere: the bytes as they
/// stand (NUL, lone CR and LF included), no cut. False when a write failed.
bool write_manual_text(TextStream& stream, const char* bytes, std::size_t length, bool utf8,
                       std::size_t columns = 0);

/// The width of the terminal `stream` shows on, in columns; 0 when it is no
/// terminal or the width cannot be known (the call fails, or says 0).
std::size_t terminal_columns(const TextStream& stream);

/// Turns wrapping on or off for what `stream` shows from now on. While on, a
/// terminal whose width `terminal_columns` knows is shown each line broken
/// into rows of at most that many columns, counted as `write_manual_text`
/// counts them from the column where the line began (also before the call):
/// after the last 、 or 。 that fits, or at the last blank that the row's text
/// before it fits in, the blank giving its place to the break; where a row
/// has none, at its last edge that falls inside no word of ASCII letters,
/// digits and signs (a switch, a file name) and no text of `write_user_text`
/// (a name: its blanks are no breaks either); else after its last whole
/// character that fits (the first, where not even that one fits). A break is
/// a CR LF, as every line end there. A row waits in the stream until its
/// break or its line's end settles it; turning wrapping off shows it. A row
/// of more characters than the stream holds back (512, on terminals wider
/// than that) is shown unbroken to its line's end. Files, pipes, and
/// terminals of no known width: nothing changes, byte for byte.
void wrap_lines(TextStream& stream, bool on);

/// Columns a Shift_JIS text of the program's own takes on a terminal: a
/// double-byte character two, any other byte one; 0 for the empty text.
std::size_t shift_jis_columns(const char* text);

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

/// The host's error of the first failed read or write, or of a failed close
/// (errno on POSIX, a system error code on Windows; for a write that took
/// nothing, the host's "no room left": ENOSPC, ERROR_DISK_FULL); 0 when there
/// was none.
int stream_error(const TextStream& stream);

/// True when the stream goes to a terminal (a console on Windows), where a
/// person reads it.
bool shows_on_terminal(const TextStream& stream);

/// Writes the host's own description of the error `error` (errno on POSIX,
/// a system error code on Windows), in the user's language, as a text of the
/// user's (`write_user_text`): meant for a terminal, whose character set the
/// description comes in.
bool write_system_error(TextStream& stream, int error);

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
