// Writes a collection of images such as a collector's folder holds, for
// timing d88info over many of them: COUNT files named image-NNNN.d88 in DIR,
// every other one the disk 天 (each with a fault of its own: a missing
// sector, a short one, a recorded read error, a dump cut short, or none),
// the rest other disks, a few of them of two disks.
// Usage: make_collection DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "d88_builder.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

Bytes toolImage(int i) {
  DiskBuilder disk = fixture::compactToolDisk();
  switch (i % 5) {
    case 0: disk.removeSector(34, 3); break;
    case 1: disk.sector(23, 3).data.resize(1000); break;
    case 2: disk.sector(25, 4).status = 0xB0; break;
    case 3: {
      Bytes bytes = disk.build();
      bytes.resize(bytes.size() - 3000);
      return bytes;
    }
    default: break;
  }
  return disk.build();
}

Bytes otherImage(int i) {
  DiskBuilder disk = fixture::compactToolDisk();
  disk.sector(0, 1).data = fixture::sectorPattern(0, 1, fixture::kBootSectorLength);
  disk.name("DISK " + std::to_string(i));
  const Bytes one = disk.build();
  return i % 7 == 0 ? fixture::concat({one, one}) : one;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s DIR COUNT\n", argv[0]);
    return 1;
  }
  const std::string directory = argv[1];
  const int count = std::atoi(argv[2]);
  try {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/image-%04d.d88", i);
      fixture::writeFile(directory + name, i % 2 == 0 ? toolImage(i / 2) : otherImage(i));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_collection: %s\n", error.what());
    return 1;
  }
  return 0;
}
