#include "driver/driver.h"

int main(int argc, char** argv) { return driver::run_as_launched(argc, argv); }
