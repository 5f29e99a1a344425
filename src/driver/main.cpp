#include "options/options.h"
#include "pagination/pagination.h"
#include "textio/textio.h"

int main() {
  textio::write_text(textio::standard_output(), "zolk\n");
  return 0;
}
