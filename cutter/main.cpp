/*
 * Prepares the standard descriptors, then the streams, and returns runCutter's exit status.
 */
#include "cutter.h"
#include "exact_stdio.h"
#include "standard_descriptors.h"

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  useExactStandardStreams();
  return runCutter(argc, argv);
}
