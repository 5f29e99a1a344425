#include "driver/driver.h"

extern char** environ;

int main(int argc, char** argv) { return driver::run(argc, argv, environ); }
