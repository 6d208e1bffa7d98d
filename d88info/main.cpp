#include "d88info.h"
#include "exact_stdio.h"

int main(int argc, char** argv) {
  useExactStandardStreams();
  return runD88info(argc, argv);
}
