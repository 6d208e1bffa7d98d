// The builder's records as a decoder of another image format hands them
// over (track index t at cylinder t / 2, head t % 2), for tests of the door,
// the D88 layout and the decoders. Header-only: it needs decoded_disk.h
// from image_formats, which only such tests link.
#ifndef VORINDAL_TESTING_DECODED_DISK_OF_H
#define VORINDAL_TESTING_DECODED_DISK_OF_H

#include "d88_builder.h"
#include "decoded_disk.h"

namespace fixture {

inline DecodedDisk decodedDiskOf(const DiskBuilder& builder) {
  DecodedDisk disk;
  disk.name = builder.diskName();
  disk.mediaType = builder.media();
  for (const auto& [index, records] : builder.tracks()) {
    DecodedTrack track;
    track.cylinder = index / 2;
    track.head = index % 2;
    for (const SectorRecord& record : records) {
      DecodedSector sector;
      sector.c = record.c;
      sector.h = record.h;
      sector.r = record.r;
      sector.n = record.n;
      sector.density = record.density;
      sector.deleted = record.deleted;
      sector.status = record.status;
      sector.data = record.data;
      track.sectors.push_back(sector);
    }
    disk.tracks.push_back(track);
  }
  return disk;
}

}  // namespace fixture

#endif  // VORINDAL_TESTING_DECODED_DISK_OF_H
