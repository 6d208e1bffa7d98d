// HxC MFM: the cells of every track side, as HxC's tools and MAME's
// floptool write them.
//
//   0x00  7  "HXCMFM\0"
//   0x07  2  cylinders
//   0x09  1  sides
//   0x0A  2  rpm (0: not said)
//   0x0C  2  bit rate, kbit/s
//   0x0E  1  interface type
//   0x0F  4  offset of the track list
// The track list has cylinders x sides entries of 11 bytes: cylinder (2),
// side (1), length of the cells in bytes (4), offset of the cells (4). The
// cells are packed MSB first, as the MFM decoder takes them.
#ifndef VORINDAL_FORMATS_READERS_HXC_MFM_H
#define VORINDAL_FORMATS_READERS_HXC_MFM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitstream_disk.h"

struct HxcMfmImage {
  unsigned cylinders = 0, sides = 0, rpm = 0, bitRateKbps = 0;
  std::vector<TrackCellsView> tracks;  // in the order of the track list, up to any damage
  // What stopped the reading of the track list, if anything: an entry out
  // of range or named twice, or cells that pass the end of the file or run
  // into the zeros that fill it out.
  std::string damage;
};

// The header and the cells of every track of an HxC MFM file, the cells
// pointing into `bytes`. False, with `problem`, when the header or the
// track list is cut short or a count is out of range; a broken entry ends
// the tracks there, with `image.damage` saying why.
bool unpackHxcMfm(const std::uint8_t* bytes, std::size_t size, HxcMfmImage& image, std::string& problem);

#endif  // VORINDAL_FORMATS_READERS_HXC_MFM_H
