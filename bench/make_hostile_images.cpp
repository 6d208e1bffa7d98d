// Writes the images that bound what a run may cost:
//   worst-walks.d88  about 4 MB: every track the cutter reads holds some
//                    30,000 empty records whose counts (65,535) keep every
//                    walk going, with the sector sought only at the end;
//   sixty-four.d88   about 100 MB: 64 disks of 164 tracks, nine sectors each;
// and those that bound what a report may cost (d88info_bounds.sh):
//   shared-tracks.d88  about 300 KB: 64 disks whose 164 track entries all
//                      name one track of 256 odd records, each marked as a
//                      read error and with an ID that occurs twice;
//   one-long-track.d88 about 1 MB: one disk whose 164 entries all name one
//                      track of 65,535 empty records;
//   sixty-four-long.d88 about 64 MB (a few hundred KB gzipped): 64 such disks.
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

// A disk whose every track entry names its one track of `records` records
// of `dataSize` bytes: each walk of the report goes over the same bytes.
Bytes sharedTrackDisk(int records, std::uint16_t dataSize) {
  DiskBuilder disk;
  std::vector<SectorRecord>& track = disk.track(0);
  for (int i = 0; i < records; ++i) {
    SectorRecord record{
        static_cast<std::uint8_t>(i / 2), 0, static_cast<std::uint8_t>(i % 128), 1, Bytes(dataSize, 0xE5), 0xFFFF, {}};
    record.status = 0xB0;
    track.push_back(record);
  }
  // The first track starts right after the header.
  for (int entry = 1; entry < 164; ++entry) disk.trackEntry(entry, 0x2B0);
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
    fixture::writeFile(directory + "/shared-tracks.d88",
                       fixture::concat(std::vector<Bytes>(64, sharedTrackDisk(256, 1))));
    const Bytes longTrack = sharedTrackDisk(65535, 0);
    fixture::writeFile(directory + "/one-long-track.d88", longTrack);
    fixture::writeFile(directory + "/sixty-four-long.d88", fixture::concat(std::vector<Bytes>(64, longTrack)));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
