#include "driver/driver.h"

int main(int argc, char** argv) { zoma::runUpdate(argc, argv); }
