// HFE files (v1 and v3) from a builder's disk, for the decoder's tests, the
// floptool rows and the seeds.
#ifndef VORINDAL_TESTING_HFE_WRITER_H
#define VORINDAL_TESTING_HFE_WRITER_H

#include <cstddef>
#include <vector>

#include "d88_builder.h"
#include "hxc_mfm_writer.h"
#include "mfm_track_writer.h"

namespace fixture {

// What a v3 file does with its opcodes, so each of them is exercised.
struct HfeV3Streams {
  // The stream of every track starts this many bytes after the index, the
  // index opcode where the track's own start falls.
  std::size_t indexAtByte = 0;
  // A no-operation opcode every this many bytes (0: none).
  std::size_t nopEvery = 0;
  // Bytes of every track (by their place in its cells / 8) written as random
  // cells instead.
  std::vector<std::size_t> weakBytes;
};

// v1: "HXCPICFE", the header's block, the track list, then per cylinder
// 512-byte blocks of 256 bytes of side 0 and 256 of side 1, cells LSB
// first. `tracks` two sides per cylinder, cylinder-major.
Bytes writeHfeV1(const std::vector<TrackCells>& tracks, const BitstreamGeometry& geometry);
// v3: the same with "HXCHFEV3", a bit-rate opcode at the start of every
// stream, and cells beyond the last whole byte written behind a skip-bits
// opcode.
Bytes writeHfeV3(const std::vector<TrackCells>& tracks, const BitstreamGeometry& geometry,
                 const HfeV3Streams& streams = {});

// The disk's tracks encoded by encodeDisk.
Bytes hfeV1Image(const DiskBuilder& disk, const BitstreamGeometry& geometry = {});
Bytes hfeV3Image(const DiskBuilder& disk, const BitstreamGeometry& geometry = {}, const HfeV3Streams& streams = {});

}  // namespace fixture

#endif  // VORINDAL_TESTING_HFE_WRITER_H
