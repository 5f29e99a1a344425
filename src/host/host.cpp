#include "host/host.h"

namespace host {
namespace {

// Null until a test puts its own calls in place. A pointer, not a copy of the
// host's table, so that a call made while statics are still being set up
// already reaches the host.
const Calls* replaced = nullptr;
Calls replacement_storage;

}  // namespace

const Calls& calls() { return replaced != nullptr ? *replaced : system_calls(); }

void set_calls(const Calls& replacement) {
  replacement_storage = replacement;
  replaced = &replacement_storage;
}

}  // namespace host
