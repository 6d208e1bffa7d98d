// Writes a sample image of the disk the cutter recognises: a whole 80-track
// disk whose boot sector carries the signature and whose ten blocks hold
// recognisable patterns. No real disk's contents are in it.
#include <cstdio>
#include <exception>

#include "d88_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s OUTPUT.d88\n", argc > 0 && argv[0] ? argv[0] : "vorindal-sample");
    return 1;
  }
  try {
    fixture::writeFile(argv[1], fixture::toolDisk().build());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
