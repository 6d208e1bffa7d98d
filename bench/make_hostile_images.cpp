// Writes the images that bound what a run may cost:
//   worst-walks.d88  about 4 MB: every track the cutter reads holds some
//                    30,000 empty records whose counts (65,535) keep every
//                    walk going, with the sector sought only at the end;
//   sixty-four.d88   about 100 MB: 64 disks of 164 tracks, nine sectors each.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "d88_builder.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::SectorRecord;

constexpr int kTinyRecordsPerTrack = 30000;

Bytes worstWalks() {
  DiskBuilder disk;
  DiskBuilder whole = fixture::compactToolDisk();
  for (int track : {0, 2, 23, 24, 25, 26, 34, 35}) {
    std::vector<SectorRecord>& records = disk.track(track);
    for (int i = 0; i < kTinyRecordsPerTrack; ++i) {
      // An ID no walk looks for: size code 7 is used by no block.
      records.push_back(SectorRecord{0xEE, 0xEE, static_cast<std::uint8_t>(i), 7, {}, 0xFFFF, {}});
    }
    for (SectorRecord record : whole.track(track)) {
      record.sectorCount = 0xFFFF;
      records.push_back(record);
    }
  }
  return disk.build();
}

Bytes largeDisk() {
  DiskBuilder disk = fixture::toolDisk(164);
  for (int track = 1; track < 164; ++track) {
    for (int r = 6; r <= 9; ++r) {
      disk.addSector(track, fixture::sectorRecord(track / 2, track % 2, r, 3, fixture::sectorPattern(track, r, 1024)));
    }
  }
  return disk.build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_hostile_images");
    return 1;
  }
  const std::string directory = argv[1];
  try {
    fixture::writeFile(directory + "/worst-walks.d88", worstWalks());
    fixture::writeFile(directory + "/sixty-four.d88", fixture::concat(std::vector<Bytes>(64, largeDisk())));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
