#include "driver/driver.h"

// The one place the process ends: every step returns its outcome up to here.
int main(int argc, char** argv) { return zoma::runUpdate(argc, argv); }
