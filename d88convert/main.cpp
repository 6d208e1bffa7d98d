#include "d88convert.h"
#include "exact_stdio.h"

int main(int argc, char** argv) {
  useExactStandardStreams();
  return runD88convert(argc, argv);
}
