#include "pagination/pagination.h"

#include <cstring>

#include "encoding/encoding.h"
#include "textio/textio.h"

namespace pagination {
namespace {

constexpr char form_feed_text[] = "\f";
constexpr std::size_t prefix_length = 4;
constexpr char heading_prefixes[2][prefix_length + 1] = {"MEBU", "ZOLK"};

// A line that begins with a heading's first byte may be a heading, and the
// line before it may be replaced: such lines go piece by piece.
constexpr textio::LineStops heading_starts = {heading_prefixes[0][0], heading_prefixes[1][0]};

// The character that the end of `piece` cuts, whose other bytes begin
// `next`: only a full piece without LF leaves its line to go on in the next
// one, so only such a piece is looked at. `walk_start` is where its line's
// walk enters it: past the bytes of a character that the piece before it
// began.
encoding::Cut cut_at_end(encoding::Encoding encoding, const textio::PieceView& piece, std::size_t walk_start,
                         const textio::PieceView& next) {
  if (piece.length != textio::piece_limit || piece.file_length != piece.length ||
      piece.text[piece.length - 1] == '\n') {
    return {};
  }
  return encoding::cut_character(encoding, piece.text, piece.length, walk_start, next.text, next.file_length);
}

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr std::size_t byte_order_mark_length = sizeof byte_order_mark - 1;

bool begins_with_mark(const textio::PieceView& piece) {
  return piece.file_length >= byte_order_mark_length &&
         std::memcmp(piece.text, byte_order_mark, byte_order_mark_length) == 0;
}

// The first bytes of a character that the end of a piece cuts, kept by
// value until the next piece is settled: the piece behind them goes on with
// its line after a second read, when the view they stood in may be gone.
struct KeptBack {
  char bytes[3] = {};  // one in Shift_JIS, up to three in UTF-8
  std::size_t count = 0;

  /// The last `cut_bytes` bytes of `piece`, in place of those kept before.
  void keep(const textio::PieceView& piece, std::size_t cut_bytes) {
    for (std::size_t i = 0; i < cut_bytes; ++i) bytes[i] = piece.text[piece.length - cut_bytes + i];
    count = cut_bytes;
  }

  /// Whether the form-feed line in place of `piece`, whose first
  /// `walk_start` bytes end a character that began before it, takes text
  /// from the copy: the piece's characters, and a character cut before it
  /// whose first bytes (those kept) go with it.
  bool text_gone(encoding::Encoding encoding, const textio::PieceView& piece, std::size_t walk_start) const {
    if (encoding::holds_text(encoding, piece.text + walk_start, piece.text + piece.length)) return true;
    if (count == 0) return false;
    char cut[6];
    std::memcpy(cut, bytes, count);
    std::memcpy(cut + count, piece.text, walk_start);
    return encoding::holds_text(encoding, cut, cut + count + walk_start);
  }
};

// The pass's decisions made into the copy. A piece that ends with the first
// bytes of a character cut by the piece rule keeps them back until the next
// piece is settled: when that piece, which holds the rest of the character,
// becomes the form-feed line, they go with it, so that no part of a
// character stands before the form feed, where a Shift_JIS reader would take
// the form feed for a second byte and a UTF-8 one would find a character
// broken. Otherwise they are written in their place. Everything else goes to
// the output as the input's stream hands it out.
class Copy {
 public:
  static constexpr bool lists = false;

  Copy(textio::TextStream& input, textio::TextStream& output, encoding::Encoding encoding)
      : input_(input), output_(output), encoding_(encoding) {}

  /// True once the copy cannot be written: the pass then reads no more.
  bool stopped() const { return textio::stream_failed(output_); }

  void keep_mark() { textio::write_bytes(output_, byte_order_mark, byte_order_mark_length); }
  void form_feed_first() { textio::write_text(output_, form_feed_text); }
  void form_feed_last() { textio::write_text(output_, form_feed_text); }

  /// A piece written as itself, but for its last `cut_bytes` bytes, which
  /// begin a character that the next piece ends, and wait. `own` pieces are
  /// bytes of the pass's own, translated, and go by value.
  template <bool own = false>
  [[gnu::always_inline]] void piece(const textio::PieceView& piece, std::size_t cut_bytes) {
    release_withheld();
    withheld_.keep(piece, cut_bytes);
    textio::PieceView kept = piece;
    kept.length -= cut_bytes;
    kept.file_length -= cut_bytes;
    if (kept.file_length == 0) return;
    if constexpr (own) {
      textio::write_bytes(output_, kept.text, kept.length);
    } else {
      textio::copy_piece(output_, input_, kept);
    }
  }

  /// The row of plain lines that waits from here, if any.
  bool take_lines(textio::TextStream& input, textio::PlainLines& lines) {
    return textio::take_plain_lines(input, heading_starts, lines);
  }

  /// Lines that follow the last piece, all written as themselves.
  void lines(const textio::PlainLines& lines) { textio::copy_lines(output_, input_, lines); }

  /// The form-feed line in place of `piece`, whose first `walk_start` bytes
  /// end a character that began before it; bytes kept back before it lost
  /// the rest of their character to the replaced piece and are dropped.
  void form_feed_line(const textio::PieceView& piece, std::size_t walk_start, const textio::PieceView&) {
    const bool text = withheld_.text_gone(encoding_, piece, walk_start);
    withheld_.count = 0;
    textio::write_text(output_, form_feed_line_text);
    ++result_.replaced;
    if (text) ++result_.replaced_with_text;
  }

  /// Writes bytes still kept back: the input has ended.
  void finish() { release_withheld(); }

  PassResult& result() { return result_; }

 private:
  static constexpr char form_feed_line_text[] = "\f\n";

  void release_withheld() {
    if (withheld_.count == 0) return;
    textio::write_bytes(output_, withheld_.bytes, withheld_.count);
    withheld_.count = 0;
  }

  textio::TextStream& input_;
  textio::TextStream& output_;
  encoding::Encoding encoding_;
  KeptBack withheld_;
  PassResult result_;
};

// The pass's decisions told to a listener, with where each form feed stands:
// the line and piece of the held piece, the one not yet settled, kept up as
// pieces are settled and rows go by.
class Listing {
 public:
  static constexpr bool lists = true;

  Listing(encoding::Encoding encoding, const BreakListener& listener) : encoding_(encoding), listener_(listener) {}

  /// True once the listener has ended the pass.
  bool stopped() const { return result_.listener_stopped; }

  void keep_mark() {}
  void form_feed_first() { tell_edge(BreakKind::before_first_line); }
  void form_feed_last() { tell_edge(BreakKind::after_last_line); }

  template <bool own = false>
  void piece(const textio::PieceView& piece, std::size_t cut_bytes) {
    kept_.keep(piece, cut_bytes);
    step_past(piece);
  }

  /// The row of plain lines that waits from here, if any, its lines
  /// counted as they are found.
  bool take_lines(textio::TextStream& input, textio::PlainLines& lines) {
    return textio::take_counted_lines(input, heading_starts, lines, row_lines_);
  }

  /// A row follows a piece that ended its line: its lines but the last.
  void lines(const textio::PlainLines&) { line_ += row_lines_; }

  void form_feed_line(const textio::PieceView& piece, std::size_t walk_start, const textio::PieceView& heading) {
    BreakReport report;
    report.kind = BreakKind::chapter;
    report.replaced_line = line_;
    report.replaced_piece = piece_;
    report.replaced_held_text = kept_.text_gone(encoding_, piece, walk_start);
    report.replaced = text_of(piece);
    kept_.count = 0;
    step_past(piece);
    report.heading_line = line_;
    report.heading_piece = piece_;
    report.heading = text_of(heading);
    ++result_.replaced;
    if (report.replaced_held_text) ++result_.replaced_with_text;
    tell(report);
  }

  void finish() {}

  PassResult& result() { return result_; }

 private:
  static BreakText text_of(const textio::PieceView& piece) {
    return {piece.text, textio::ends_line(piece) ? piece.length - 1 : piece.length};
  }

  void step_past(const textio::PieceView& piece) {
    if (textio::ends_line(piece)) {
      ++line_;
      piece_ = 1;
    } else {
      ++piece_;
    }
  }

  void tell_edge(BreakKind kind) {
    BreakReport report;
    report.kind = kind;
    tell(report);
  }

  void tell(const BreakReport& report) {
    if (!listener_.heard(listener_.context, report)) result_.listener_stopped = true;
  }

  encoding::Encoding encoding_;
  const BreakListener& listener_;
  KeptBack kept_;
  std::size_t line_ = 1;
  std::size_t piece_ = 1;
  std::size_t row_lines_ = 0;  // of the row taken last, but its last line
  PassResult result_;
};

// The bytes the pass reads, as stored, judged as they pass: one compare a
// piece or row once the judge wants no more. A byte-order mark is judged
// too: it is the file's. Where the judge hunts for a first byte above 0x7F
// among bytes that the stream has already found to hold none, they are let
// pass unseen, with that same one compare: an ASCII manual would otherwise
// cost the hunt on every byte. What the stream knows counts from the file's
// first byte, as the judge does: the pass is given a stream that has
// handed out nothing yet.
class Judge {
 public:
  explicit Judge(const textio::TextStream& input) : input_(input), judge_(textio::searches_wide(input)) {}
  void bytes(const char* text, std::size_t length) {
    if (length <= unseen_) {
      unseen_ -= length;
      return;
    }
    judge_next(text, length);
  }
  void piece(const textio::PieceView& piece) { bytes(piece.text, piece.file_length); }
  void tell(PassResult& result, encoding::Encoding read_as) const {
    result.verdict = judge_.verdict(read_as);
    result.looks_utf8 = judge_.looks_utf8();
    result.looks_not_utf8 = judge_.looks_not_utf8();
  }

 private:
  [[gnu::noinline]] void judge_next(const char* text, std::size_t length) {
    judge_.judge_ascii(static_cast<std::size_t>(let_pass_ - unseen_));  // the bytes let pass since the last call
    let_pass_ = unseen_ = 0;
    const std::uint64_t known = textio::known_ascii_bytes(input_);
    if (judge_.hunting() && judge_.judged() + length <= known) {
      judge_.judge_ascii(length);
      let_pass_ = unseen_ = known - judge_.judged();  // the rest of what the stream knows
      return;
    }
    judge_.judge(text, length);
    if (!judge_.wants_more()) let_pass_ = unseen_ = ~std::uint64_t{0};
  }

  const textio::TextStream& input_;
  encoding::EncodingJudge judge_;
  // Of the bytes to come, how many may pass without the judge: those that
  // the stream knows to hold no byte above 0x7F while the judge hunts for
  // one, or all once it wants no more; and how many that was at the last
  // call.
  std::uint64_t unseen_ = 0;
  std::uint64_t let_pass_ = 0;
};

// The run's title, and the other rows' titles, looked for only in pieces
// that begin with a heading's prefix and do not hold the run's title, until
// one is found or a heading of the run's title is: what another title a
// manual's would-be headings hold matters only where it has none of its own,
// and a manual with headings would pay for every search of every other title.
struct Titles {
  TextPattern title;  // made once for every would-be heading
  OtherTitles others;
  int other = -1;  // PassResult::other_title
  bool heading_seen = false;
};

// The first line of a UTF-8 manual that begins with a byte-order mark, cut
// into pieces as though the mark were not there, so that the mark, which no
// editor shows, moves no piece's edge: each piece is the rest of one of the
// stream's pieces and the first bytes of the next. Since only the line's
// last piece holds an LF, the pieces are its bytes after the mark in runs
// of `piece_limit`. They are kept by value, two at a time (the held piece
// and the next), and handed out as views of the translated bytes. The
// stream's bytes not yet in a piece are a view, which is used before the
// next read.
class AfterMark {
 public:
  /// Line 1's first piece after the mark that begins `first`, the stream's
  /// first piece; false when nothing follows the mark (or a read failed).
  bool start(textio::TextStream& input, const textio::PieceView& first, Judge& judge, textio::PieceView& piece) {
    rest_ = first;
    take_rest(nullptr, byte_order_mark_length);
    return next(input, judge, piece);
  }

  /// The next piece of line 1, into the buffer that the piece made before
  /// the last one used; false when the data has ended (or a read failed).
  bool next(textio::TextStream& input, Judge& judge, textio::PieceView& piece) {
    char* const bytes = pieces_[made_++ % 2];
    std::size_t length = take_rest(bytes, textio::piece_limit);
    while (length < textio::piece_limit && (length == 0 || bytes[length - 1] != '\n')) {
      if (!textio::read_piece(input, rest_)) break;
      judge.piece(rest_);
      length += take_rest(bytes + length, textio::piece_limit - length);
    }
    piece = textio::PieceView(bytes, length, length);
    return length > 0;
  }

 private:
  // Up to `limit` translated bytes from the front of `rest_` into `out`
  // (dropped when `out` is null), and how many.
  std::size_t take_rest(char* out, std::size_t limit) {
    const std::size_t taken = rest_.length < limit ? rest_.length : limit;
    if (taken == 0) return 0;
    if (out != nullptr) {
      std::memcpy(out, rest_.text, taken);
      if (taken == rest_.length && rest_.file_length != rest_.length) out[taken - 1] = '\n';
    }
    if (taken == rest_.length) {
      rest_ = {};
    } else {
      rest_.text += taken;
      rest_.length -= taken;
      rest_.file_length -= taken;
    }
    return taken;
  }

  char pieces_[2][textio::piece_limit];
  unsigned made_ = 0;
  textio::PieceView rest_;
};

// Whether any of `length` bytes is above 0x7F, eight at a time.
inline bool holds_byte_above_ascii(const char* text, std::size_t length) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    any |= word;
  }
  for (; i < length; ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & 0x8080808080808080ull) != 0;
}

// The heading test of `is_heading_line`, built into the pass's loop, which
// asks it of nearly every piece that does not go in a row; a piece that
// passes the prefix test and holds no `title` is looked at for `others`.
[[gnu::always_inline]] inline bool heading_line(const textio::PieceView& piece, const TextPattern& title,
                                                encoding::Encoding encoding, Titles* others = nullptr) {
  // The prefix test is four byte compares; the title search reads the whole
  // piece, so it runs only for the few pieces that pass the first. A CR that
  // stands for the piece's LF cannot spoil the prefix, which holds neither.
  if (piece.length < prefix_length) return false;
  const bool has_prefix = std::memcmp(piece.text, heading_prefixes[0], prefix_length) == 0 ||
                          std::memcmp(piece.text, heading_prefixes[1], prefix_length) == 0;
  if (!has_prefix) return false;

  // The search reads the translated piece as a NUL-terminated text, which
  // ends at the piece's first NUL as it should.
  char text[textio::piece_capacity];
  textio::copy_translated(piece, text);
  if (find_text_position(text, title, encoding) != 0) {
    if (others != nullptr) others->heading_seen = true;
    return true;
  }
  // Every title is Japanese, in either encoding: a piece of ASCII alone
  // holds none, which an ASCII manual's would-be headings need not be
  // searched for, one title after another.
  if (others != nullptr && others->other < 0 && !others->heading_seen && holds_byte_above_ascii(text, piece.length)) {
    for (std::size_t i = 0; i < others->others.size(); ++i) {
      if (find_text_position(text, others->others[i], encoding) != 0) {
        others->other = static_cast<int>(i);
        break;
      }
    }
  }
  return false;
}

[[gnu::noinline]] bool heading_line_apart(const textio::PieceView& piece, Titles& titles, encoding::Encoding encoding) {
  return heading_line(piece, titles.title, encoding, &titles);
}

// Settles `held` now that `next` is known: the form-feed line when a heading
// follows it, else the piece itself; gives where the walk of `next`'s line
// enters it. `own`: the pieces are the pass's own (line 1 after a mark),
// which goes out of the loop's way.
template <bool own = false, class Out>
std::size_t settle(Out& out, encoding::Encoding encoding, Titles& titles, const textio::PieceView& held,
                   std::size_t held_walk_start, const textio::PieceView& next) {
  const encoding::Cut cut = cut_at_end(encoding, held, held_walk_start, next);
  if (own ? heading_line_apart(next, titles, encoding) : heading_line(next, titles.title, encoding, &titles)) {
    out.form_feed_line(held, held_walk_start, next);
  } else {
    out.template piece<own>(held, cut.before);
  }
  return cut.after;
}

// How line 1 after a byte-order mark came to an end.
enum class LineOne : std::uint8_t { goes_on, data_ended, stopped };

// Settles line 1 of a manual that begins with a byte-order mark, from its
// first piece after the mark, `held`, on: piece by piece as `after_mark`
// cuts them. `goes_on`: `held` is then the stream's first piece of line 2,
// to be settled. `data_ended`: the data ended within line 1, whose last
// piece is written. `stopped`: a read failed or the output stopped.
template <class Out>
[[gnu::noinline]] LineOne settle_line_one(textio::TextStream& input, Titles& titles, encoding::Encoding encoding,
                                          Out& out, Judge& judge, AfterMark& after_mark, textio::PieceView& held) {
  textio::PieceView next;
  std::size_t held_walk_start = 0;
  while (!out.stopped() && !textio::ends_line(held) && after_mark.next(input, judge, next)) {
    held_walk_start = settle<true>(out, encoding, titles, held, held_walk_start, next);
    held = next;
  }
  if (out.stopped() || textio::stream_failed(input)) return LineOne::stopped;
  // Line 1 has ended: its next piece, if any, is the stream's own.
  if (!textio::ends_line(held) || !textio::read_piece(input, next)) {
    if (textio::stream_failed(input)) return LineOne::stopped;
    out.template piece<true>(held, 0);
    return LineOne::data_ended;
  }
  judge.piece(next);
  settle<true>(out, encoding, titles, held, held_walk_start, next);
  held = next;
  return LineOne::goes_on;
}

// Kept out of its callers: in line in the driver's run, its loop, the line
// search within it, is built with less room in the registers.
template <class Out>
[[gnu::noinline]] PassResult& pass(textio::TextStream& input, Titles& titles, const options::Settings& settings,
                                   Out& out) {
  const auto encoding = settings.utf8_manual ? encoding::Encoding::utf8 : encoding::Encoding::shift_jis;
  Judge judge(input);
  AfterMark after_mark;
  textio::PieceView held;
  textio::PieceView next;
  // How many bytes at the start of the held piece end a character that the
  // piece before it began: where the walk of its line enters it.
  std::size_t held_walk_start = 0;
  const auto ended = [&]() -> PassResult& {
    judge.tell(out.result(), encoding);
    out.result().other_title = titles.other;
    return out.result();
  };

  bool any = textio::read_piece(input, held);
  // Under /U a byte-order mark stays first, before any form feed, and the
  // pass goes on as though the manual began after it.
  const bool mark = any && encoding == encoding::Encoding::utf8 && begins_with_mark(held);
  if (any) judge.piece(held);
  if (mark) {
    out.keep_mark();
    any = after_mark.start(input, held, judge, held);
  }
  if (textio::stream_failed(input)) return ended();
  if (settings.form_feed_first) out.form_feed_first();
  if (!any) {
    if (settings.form_feed_last && !out.stopped()) out.form_feed_last();
    return ended();
  }
  // The first piece is never replaced, but it may be a heading, of the run's title or another's.
  const bool first_is_heading = heading_line_apart(held, titles, encoding);
  if constexpr (Out::lists) out.result().first_line_is_heading = first_is_heading;

  LineOne line_one = LineOne::goes_on;
  if (mark) line_one = settle_line_one(input, titles, encoding, out, judge, after_mark, held);
  if (line_one == LineOne::stopped) return ended();
  if (line_one == LineOne::goes_on) {
    // A copy that cannot be written ends the pass at once: not another byte
    // of the manual is read for it. Its error stays in the stream.
    while (!out.stopped()) {
      // Most lines are plain: no heading follows them and none needs a CR.
      // Those that wait in the buffer go as one row, and the last of them is
      // held; only the others come piece by piece.
      textio::PlainLines lines;
      if (textio::ends_line(held) && out.take_lines(input, lines)) {
        // The last line stands right behind the others.
        judge.bytes(lines.text, lines.length + lines.last.file_length);
        out.piece(held, 0);
        out.lines(lines);
        held = lines.last;
        held_walk_start = 0;
      }
      if (!textio::read_piece(input, next)) break;
      judge.piece(next);
      held_walk_start = settle(out, encoding, titles, held, held_walk_start, next);
      held = next;
    }
    if (out.stopped() || textio::stream_failed(input)) return ended();
    out.piece(held, 0);  // the last piece, written whole
  }
  out.finish();
  if (settings.form_feed_last) out.form_feed_last();
  return ended();
}

}  // namespace

bool is_heading_line(textio::PieceView piece, const char* title, encoding::Encoding encoding) {
  return heading_line(piece, prepare_pattern(title, encoding), encoding);
}

PassResult run_form_feed_pass(textio::TextStream& input, textio::TextStream& output, const char* title,
                              const options::Settings& settings, OtherTitles other_titles) {
  const auto encoding = settings.utf8_manual ? encoding::Encoding::utf8 : encoding::Encoding::shift_jis;
  Copy copy(input, output, encoding);
  Titles titles{prepare_pattern(title, encoding), other_titles};
  return pass(input, titles, settings, copy);
}

PassResult list_breaks(textio::TextStream& input, const char* title, const options::Settings& settings,
                       const BreakListener& listener, OtherTitles other_titles) {
  const auto encoding = settings.utf8_manual ? encoding::Encoding::utf8 : encoding::Encoding::shift_jis;
  Listing listing(encoding, listener);
  Titles titles{prepare_pattern(title, encoding), other_titles};
  return pass(input, titles, settings, listing);
}

}  // namespace pagination
