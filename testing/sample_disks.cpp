#include "sample_disks.h"

#include <algorithm>

namespace fixture {

std::vector<std::pair<std::string, DiskBuilder>> sampleDisks() {
  DiskBuilder damaged = toolDisk();
  damaged.sector(34, 3).r = 9;
  DiskBuilder marked = toolDisk();
  marked.sector(34, 4).status = 0xB0;
  return {{"sample", toolDisk()}, {"damaged", damaged}, {"marked", marked}};
}

DiskBuilder recordsDisk(bool idCrcErrors) {
  DiskBuilder disk = toolDisk(8);
  // Track 1: FM, 128-byte sectors.
  disk.track(1).clear();
  for (int r = 1; r <= 10; ++r) {
    SectorRecord record = sectorRecord(0, 1, r, 0, sectorPattern(1, r, 128));
    record.density = 0x40;
    disk.addSector(1, record);
  }
  disk.sector(1, 4).deleted = 0x10;
  disk.sector(1, 6).status = 0xB0;
  // Track 2: one sector of all-equal bytes, a deleted one, a deleted one
  // with a data CRC error, one without data, and one missing.
  disk.sector(2, 1).data.assign(1024, 0xE5);
  disk.sector(2, 2).deleted = 0x10;
  disk.sector(2, 3).deleted = 0x10;
  disk.sector(2, 3).status = 0xB0;
  disk.sector(2, 4).status = 0xF0;
  disk.sector(2, 4).data.clear();
  disk.removeSector(2, 5);
  // Track 3: IDs that name another cylinder and head, out of order.
  for (auto& record : disk.track(3)) {
    record.c = 7;
    record.h = 0;
    record.r = static_cast<std::uint8_t>(12 - record.r * 2);
  }
  // Track 4 is empty; track 5 holds two 2,048-byte sectors.
  disk.track(4).clear();
  disk.track(5).clear();
  for (int r = 1; r <= 2; ++r) disk.addSector(5, sectorRecord(2, 1, r, 4, sectorPattern(5, r, 2048)));
  // Track 7: a sector of runs between other bytes (Teledisk writes it as
  // fragments).
  std::fill(disk.sector(7, 1).data.begin() + 100, disk.sector(7, 1).data.begin() + 600, 0x00);
  if (idCrcErrors) disk.sector(6, 2).status = 0xA0;
  return disk;
}

DiskBuilder twoDDisk() {
  DiskBuilder disk;
  for (int track = 0; track < 80; ++track) {
    for (int r = 1; r <= 16; ++r)
      disk.addSector(track, sectorRecord(track / 2, track % 2, r, 1, sectorPattern(track, r, 256)));
  }
  return disk;
}

}  // namespace fixture
