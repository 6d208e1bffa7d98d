/*
 * Sets up the standard descriptors, then the streams, before runD88info, whose result becomes the
 * exit status.
 */
#include "d88info.h"
#include "exact_stdio.h"
#include "standard_descriptors.h"

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  useExactStandardStreams();
  return runD88info(argc, argv);
}
