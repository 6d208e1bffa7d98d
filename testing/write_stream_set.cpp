// Writes the sample disk as a KryoFlux stream set (track00.0.raw ...) into
// a directory, for the page's test of a set zipped in its folder. Built
// with the tests only.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "d88_builder.h"
#include "kryoflux_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s DIRECTORY\n", argc > 0 && argv[0] ? argv[0] : "write_stream_set");
    return 1;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    fixture::writeStreamSet(argv[1], fixture::streamSetImage(fixture::toolDisk(), {}));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
