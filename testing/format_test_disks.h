// The disks every writer of another image format is checked on.
#ifndef VORINDAL_TESTING_FORMAT_TEST_DISKS_H
#define VORINDAL_TESTING_FORMAT_TEST_DISKS_H

#include <string>
#include <vector>

#include "d88_builder.h"

namespace fixture {

struct NamedDisk {
  std::string what;
  DiskBuilder disk;
};

// The tool disk as dumped ("sample"), with read errors the dump recorded
// ("damaged": a missing sector, data CRC errors, an ID CRC error, an ID
// without data) and with deleted-data marks ("marked"); `tracks` tracks.
std::vector<NamedDisk> formatTestDisks(int tracks = 80);

}  // namespace fixture

#endif  // VORINDAL_TESTING_FORMAT_TEST_DISKS_H
