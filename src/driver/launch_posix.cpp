// How POSIX hands the run its words and its environment: as they are.
#include "driver/driver.h"

extern char** environ;

namespace driver {

int run_as_launched(int argc, char** argv) { return run(argc, argv, environ); }

}  // namespace driver
