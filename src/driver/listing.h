// The break listing of /L: one entry for each form feed the copy would hold,
// as the pass finds them, and a closing line. A terminal gets lines a person
// reads, in its character set, a heading cut to its width; a file or pipe a
// form that is stable for scripts, the one `grep -n -B1` gives: LINE:heading,
// before it LINE-text where the replaced line held text, "0:" and "$:" for
// the form feeds of /F and /B, "--" between groups.
#pragma once

#include <cstddef>

#include "driver/run.h"
#include "pagination/pagination.h"
#include "textio/textio.h"

namespace driver {

/// A listing being written, and what it has counted.
struct Listing {
  textio::TextStream* out = nullptr;
  bool terminal = false;
  bool utf8 = false;
  std::size_t columns = 0;  // the terminal's width, 0 where nothing is cut
  std::size_t groups = 0;
  std::size_t form_feeds = 0;
  std::size_t chapters = 0;
  std::size_t with_text = 0;
};

/// A listing of the run's manual on `out`.
Listing start_listing(const Run& run, textio::TextStream& out);

/// What the pass tells of each form feed: it writes the entry, and says
/// false once `out` has failed.
pagination::BreakListener listener_of(Listing& listing);

/// The closing line: how many form feeds the copy would hold, how many
/// chapters begin a page (a heading on the first line among them), how many
/// replaced lines held text; on a terminal also that no copy was made, and
/// the advice after it. Writes out what waits; false once `out` has failed.
bool close_listing(Listing& listing, const Run& run, const pagination::PassResult& result, bool listed_by_variable);

}  // namespace driver
