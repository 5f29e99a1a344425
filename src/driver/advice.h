// The lines a terminal alone shows, where a person reads them: after a
// failure's message, why and what next; after the banner, the words passed
// over; once the copy is begun, the killed runs' temporaries removed; after
// the completion message, what the run did. Files and pipes get none of
// them, so the driver calls these only where a terminal shows them. Which
// line follows what is chosen here alone, and the advice alone looks at the
// file system for it (through `native_directory`).
#pragma once

#include <span>

#include "driver/run.h"
#include "pagination/pagination.h"
#include "textio/textio.h"

namespace driver {

/// After the message of `outcome`'s failure: the reason and the next step
/// that fit it, and whether a name of the copy may have been left.
void advise_failure(textio::TextStream& err, const Run& run, const Outcome& outcome);

/// The words of `source` before `invalid_word` (all of them when it is
/// nullptr) that are no switches and were passed over: on the command line
/// each of them, one that names a file of the document table with the /T
/// (and the /D) that reads it; from either source, where such words right
/// after a /D word make with it the name of a folder that holds a blank,
/// how that folder is given. Nothing when there are none.
void advise_passed_over(textio::TextStream& err, std::span<char* const> words, const char* invalid_word,
                        Source source);

/// How many temporaries of killed runs the run removed; nothing when none.
void advise_stale_removed(textio::TextStream& err, int removed);

/// After the completion message: how many lines gave their place to a form
/// feed and how many took text with them, or, when none did, the likeliest
/// reason.
void advise_completion(textio::TextStream& out, const Run& run, const pagination::PassResult& result);

/// After the closing line of a break listing that found `chapters`
/// headings to list: for a manual without headings, the likeliest reason,
/// as after a copy, without what that says of the copy.
void advise_listing(textio::TextStream& out, const Run& run, const pagination::PassResult& result,
                    std::size_t chapters);

/// The titles of the document table that a run's manual may hold in its
/// headings instead of its own, in the manual's encoding: each other title
/// once, none equal to the run's.
struct OtherTitles {
  const char* titles[document_count] = {};
  std::size_t count = 0;
};
OtherTitles other_titles_of(const Run& run);

}  // namespace driver
