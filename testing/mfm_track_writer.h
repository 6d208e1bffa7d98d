// Cells of a track as a drive would write it from a D88 track's records,
// for the writers of bitstream and flux images: IBM-style gaps, syncs,
// marks and CRCs, each record's status and marks written into the bits.
#ifndef VORINDAL_TESTING_MFM_TRACK_WRITER_H
#define VORINDAL_TESTING_MFM_TRACK_WRITER_H

#include <cstddef>
#include <vector>

#include "d88_builder.h"

namespace fixture {

// One track side's cells, packed MSB first (the first cell is bit 7 of
// packed[0]); cellCount of them.
struct TrackCells {
  int cylinder = 0;  // physical
  int head = 0;
  Bytes packed;
  std::size_t cellCount = 0;
  bool cell(std::size_t i) const { return (packed[i >> 3] >> (7 - (i & 7))) & 1; }
};

// A double-density track at 250 kbit/s and 300 rpm: 100,000 cells.
constexpr std::size_t kTrackCells2D = 100000;

// The records in order from the index: MFM (density 0x00) or FM at half the
// rate (0x40); status 0xA0 writes a wrong ID CRC, 0xB0 a wrong data CRC,
// 0xF0 an ID with no data field after it; deleted 0x10 writes the F8 mark.
// The data field holds 128 << N bytes (an N above 7 written as 7): the
// record's data, cut or padded with zeros. Gaps are shortened to fit
// `cellCount` where the records allow and the track is padded to exactly
// that; longer when they do not.
TrackCells encodeTrack(const std::vector<SectorRecord>& records, std::size_t cellCount = kTrackCells2D);

// Every track of `disk` at its D88 place (index t: cylinder t / 2, head
// t % 2), or at twice the cylinder when `doubleStep` (the odd cylinders
// then left unformatted), for `cylinders` physical cylinders and 2 heads.
// Absent tracks are unformatted: cells with no marks.
std::vector<TrackCells> encodeDisk(const DiskBuilder& disk, int cylinders, bool doubleStep = false,
                                   std::size_t cellCount = kTrackCells2D);

// The same cells begun `shift` cells later (the first `shift` moved to the
// end), as if the index hole sat elsewhere: fields then straddle it.
TrackCells rotated(const TrackCells& track, std::size_t shift);

// The first cell of the sync (A1 A1 A1 with its missing clock) before the
// ID mark of sector `r`, found from the cells themselves, for tests that
// edit a track at a field's edge; throws when no such ID is there.
std::size_t idSyncCell(const TrackCells& track, int r);

}  // namespace fixture

#endif  // VORINDAL_TESTING_MFM_TRACK_WRITER_H
