#include "d88info.h"
#include "exact_stdio.h"
#include "message_catalog.h"
#include "standard_descriptors.h"

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  useExactStandardStreams();
  useUserLanguage();
  return runD88info(argc, argv);
}
