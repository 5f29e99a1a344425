#include "driver/driver.h"

int main(int argc, char** argv) { return driver::run_on_host(argc, argv); }
