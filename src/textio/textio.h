// DOS text streams: CR LF line ends and the 0x1A end-of-file mark in files
// and on the console, LF alone and NUL-terminated texts inside the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace textio {

/// Bytes a stream holds between the file and the caller. Its size changes no
/// byte of any file; it only sets how much each system call moves.
inline constexpr std::size_t block_size = 128 * 1024;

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

/// One open file, read or written (never both), through the text translation.
/// Reading: `buffer[pos, end)` holds translated-in-place data not yet handed
/// out. Writing: `buffer[0, end)` holds file bytes, already translated, that
/// wait to be written.
struct TextStream {
  int handle = -1;
  Direction direction = Direction::reading;
  bool in_use = false;
  bool at_end = false;        // reading: the file or a 0x1A mark has ended the data
  bool failed = false;        // a read or write failed or fell short
  bool is_device = false;     // writing to a character device: flush after every call
  std::size_t pos = 0;
  std::size_t end = 0;
  /// Most bytes one system call moves; tests lower it to shift block edges.
  std::size_t chunk = block_size;
  std::array<char, block_size + piece_capacity> buffer;
};

/// The system calls under every stream, replaceable so that tests can make
/// reads and writes fail. Each returns what read(2), write(2) and close(2) do.
struct SystemLayer {
  long (*read)(int handle, void* bytes, std::size_t count);
  long (*write)(int handle, const void* bytes, std::size_t count);
  int (*close)(int handle);
};

/// The host's own calls.
const SystemLayer& host_system_layer();
/// Routes every stream's reads, writes and closes through `layer` from now on.
void set_system_layer(const SystemLayer& layer);

/// An existing file opened for reading at its first byte, or nullptr when it
/// cannot be read (missing, a directory, access refused). Creates nothing.
TextStream* open_for_reading(const char* path);

/// A file opened for writing and emptied, or created empty (mode 0644 less
/// the umask); nullptr when it is read-only or can be neither opened nor
/// created.
TextStream* create_for_writing(const char* path);

/// Takes over a descriptor that is already open for writing, such as a
/// temporary file the caller created itself. Never gives nullptr for a valid
/// descriptor while a stream slot is free.
TextStream* adopt_for_writing(int handle);

/// Stores the next line piece: translated bytes up to and including the next
/// LF, at most 255, then a NUL. False at the end of the data or on a failed
/// read; when no byte came, `piece` is left exactly as it was.
bool read_line(TextStream& stream, LinePiece& piece);

/// Writes `length` bytes, each LF as CR LF, every other byte unchanged, NUL
/// included. False when a system write failed or fell short during the call.
bool write_bytes(TextStream& stream, const char* bytes, std::size_t length);

/// Writes the bytes of `text` before its first NUL, as `write_bytes` does.
bool write_text(TextStream& stream, const char* text);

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
/// then standard error, then files. Runs by itself when the process exits.
void flush_all_streams();

}  // namespace textio
