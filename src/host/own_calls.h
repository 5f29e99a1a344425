// Inside the host floor only: each host's own function for every entry of the
// list, `host_` and the entry's name, defined in that host's file (posix.cpp,
// windows.cpp) and made into the host's table once, in host.cpp. Declared
// from the list itself, so that a host's function that strays from its
// entry's signature fails to link rather than filling the table.
#pragma once

#include "host/host.h"

namespace host {

#define ZOLK_OWN_CALL_DECLARATION(result, name, parameters, arguments, failure) result host_##name parameters;
ZOLK_HOST_CALLS(ZOLK_OWN_CALL_DECLARATION)
#undef ZOLK_OWN_CALL_DECLARATION

}  // namespace host
