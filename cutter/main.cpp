#include "cutter.h"
#include "exact_stdio.h"

int main(int argc, char** argv) {
  useExactStandardStreams();
  return runCutter(argc, argv);
}
