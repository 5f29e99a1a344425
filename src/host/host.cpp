#include "host/host.h"

#include "host/own_calls.h"

namespace host {
namespace {

// Null until a test puts its own calls in place. A pointer, not a copy of the
// host's table, so that a call made while statics are still being set up
// already reaches the host.
const Calls* replaced = nullptr;
Calls replacement_storage;

constexpr Calls own_calls{
#define ZOLK_OWN_CALL(result, name, parameters, arguments, failure) .name = host_##name,
    ZOLK_HOST_CALLS(ZOLK_OWN_CALL)
#undef ZOLK_OWN_CALL
};

}  // namespace

const Calls& system_calls() { return own_calls; }

const Calls& calls() { return replaced != nullptr ? *replaced : system_calls(); }

void set_calls(const Calls& replacement) {
  replacement_storage = replacement;
  replaced = &replacement_storage;
}

}  // namespace host
