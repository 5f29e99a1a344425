#include "options/options.h"

namespace options {

Settings settings;

}  // namespace options
