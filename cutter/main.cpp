#include "cutter.h"

int main(int argc, char** argv) { return runCutter(argc, argv); }
