#include "d88convert.h"
#include "exact_stdio.h"
#include "message_catalog.h"
#include "standard_descriptors.h"

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  useExactStandardStreams();
  useUserLanguage();
  return runD88convert(argc, argv);
}
