// What the bitstream and flux containers (HFE, HxC MFM, SCP) share once
// they have unpacked a track's cells: decoding them into a track with its
// note, and putting the tracks in their places on the disk.
#ifndef VORINDAL_FORMATS_TRACKS_BITSTREAM_DISK_H
#define VORINDAL_FORMATS_TRACKS_BITSTREAM_DISK_H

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

// Where the run of zero bytes that ends the file begins, when it is at
// least kMinZeroPadding long (a download cut short and filled out with
// zeros, say); else `size`. Cells or flux that run into it are damage:
// no drive reads a stretch of a track as nothing but zeros.
constexpr std::size_t kMinZeroPadding = 256;
std::size_t zeroPaddingFrom(const std::uint8_t* bytes, std::size_t size);
// Whether [from, from + length) starts before `zerosFrom` and runs into it;
// if so, `problem` says that `what` does.
bool runsIntoZeros(std::size_t from, std::size_t length, std::size_t zerosFrom, const std::string& what,
                   std::string& problem);

// The track at physical `cylinder` and `head`, decoded from its cells
// (packed MSB first) by the MFM decoder, its note the tally of what it held.
DecodedTrack decodeTrack(int cylinder, int head, const std::uint8_t* cells, std::size_t cellCount);

// Puts the tracks of `disk` (at their physical cylinders, all read at
// `bitRateKbps`) in their places by placeDecodedTracks (track_placement.h).
// False, with `problem`, when the disk's D88 layout would pass the spool
// bound. `doubleStep` (may be nullptr) says whether the image was read in a
// drive of twice the tracks.
bool placeBitstreamTracks(DecodedDisk& disk, unsigned bitRateKbps, std::string& problem, bool* doubleStep);

// The end of a decode that met damage after the tracks already in `disk`:
// they are placed as a whole file's would be (placeBitstreamTracks), and
// the problem is `damage` ("..., so the tracks from there on are left
// out"). Always false, as the decoder then returns.
bool endAtDamage(DecodedDisk& disk, unsigned bitRateKbps, const std::string& damage, std::string& problem,
                 bool* doubleStep);

// "250 kbit/s, 300 rpm, 40 cylinders, 2 sides" as a format line says it,
// the rpm left out when the file does not say (0).
std::string describeGeometry(unsigned bitRateKbps, unsigned rpm, unsigned cylinders, unsigned sides);

#endif  // VORINDAL_FORMATS_TRACKS_BITSTREAM_DISK_H
