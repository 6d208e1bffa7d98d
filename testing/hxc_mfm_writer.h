// HxC MFM files from a builder's disk, for the decoder's tests and seeds.
#ifndef VORINDAL_TESTING_HXC_MFM_WRITER_H
#define VORINDAL_TESTING_HXC_MFM_WRITER_H

#include <vector>

#include "d88_builder.h"
#include "mfm_track_writer.h"

namespace fixture {

struct BitstreamGeometry {
  int cylinders = 40;       // physical
  bool doubleStep = false;  // the disk's tracks on the even cylinders
  unsigned bitRateKbps = 250;
  unsigned rpm = 300;
};

// The header ("HXCMFM\0", cylinders, sides, rpm, bit rate, interface, the
// track list's offset), the list of 11-byte entries and the cells, MSB
// first, of `tracks` (two sides per cylinder).
Bytes writeHxcMfm(const std::vector<TrackCells>& tracks, const BitstreamGeometry& geometry);
// The disk's tracks encoded by encodeDisk.
Bytes hxcMfmImage(const DiskBuilder& disk, const BitstreamGeometry& geometry = {});

}  // namespace fixture

#endif  // VORINDAL_TESTING_HXC_MFM_WRITER_H
