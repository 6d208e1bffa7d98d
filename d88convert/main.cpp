/*
 * Readies the standard descriptors, then the streams, before the conversion runs.
 */
#include "d88convert.h"
#include "exact_stdio.h"
#include "standard_descriptors.h"

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  useExactStandardStreams();
  return runD88convert(argc, argv);
}
