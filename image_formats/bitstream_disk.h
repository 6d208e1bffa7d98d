// What the bitstream and flux containers (HFE, HxC MFM, SCP) share once
// they have unpacked a track's cells: decoding them into a track with its
// note, and putting the tracks in their places on the disk.
#ifndef VORINDAL_IMAGE_FORMATS_BITSTREAM_DISK_H
#define VORINDAL_IMAGE_FORMATS_BITSTREAM_DISK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoded_disk.h"

// Most physical cylinders a bitstream image may hold: the 164 tracks of a
// D88 as 82 cylinders, doubled for a disk read in a drive of twice its
// tracks.
constexpr unsigned kMaxPhysicalCylinders = 168;
constexpr unsigned kMaxSides = 2;

// The cells of one physical track side, packed MSB first, as a container
// unpacked them (pointing into the file or into a buffer of its own).
struct TrackCellsView {
  unsigned cylinder = 0, head = 0;
  const std::uint8_t* cells = nullptr;
  std::size_t cellCount = 0;
};

// Whether the file's `size` bytes hold its header of `headerSize`; if not,
// false with `problem` saying so.
bool headerPresent(std::size_t size, std::size_t headerSize, std::string& problem);
// Whether a header's cylinders and sides are within kMaxPhysicalCylinders
// and 1 to kMaxSides; if not, false with `problem` saying which is not.
bool geometryInRange(unsigned cylinders, unsigned sides, std::string& problem);

// The track at physical `cylinder` and `head`, decoded from its cells
// (packed MSB first) by the MFM decoder, its note the tally of what it held.
DecodedTrack decodeTrack(int cylinder, int head, const std::uint8_t* cells, std::size_t cellCount);

// Puts the tracks of `disk` (at their physical cylinders, all read at
// `bitRateKbps`) in their places by placeDecodedTracks (track_placement.h).
// False, with `problem`, when the disk's D88 layout would pass the spool
// bound. `doubleStep` (may be nullptr) says whether the image was read in a
// drive of twice the tracks.
bool placeBitstreamTracks(DecodedDisk& disk, unsigned bitRateKbps, std::string& problem, bool* doubleStep);

// "250 kbit/s, 300 rpm, 40 cylinders, 2 sides" as a format line says it,
// the rpm left out when the file does not say (0).
std::string describeGeometry(unsigned bitRateKbps, unsigned rpm, unsigned cylinders, unsigned sides);

#endif  // VORINDAL_IMAGE_FORMATS_BITSTREAM_DISK_H
