// KryoFlux stream sets: a directory of files trackNN.S.raw, one per
// physical track (cylinder NN, side S), each the byte stream the device
// sent while reading that track.
//
// A stream is a run of blocks, each told by its first byte:
//   0x00-0x07  Flux2: a flux value of (byte << 8) + the next byte
//   0x08       Nop1; 0x09 Nop2; 0x0A Nop3: 1, 2 or 3 bytes of nothing
//   0x0B       Ovl16: the next flux value is 0x10000 more
//   0x0C       Flux3: a flux value of the next two bytes, high byte first
//   0x0D       OOB: a type byte, a 16-bit little-endian size and that many
//              bytes, outside the stream (they are not counted in its
//              positions): 0x01 stream info (stream position, transfer
//              time), 0x02 index (stream position, sample counter, index
//              counter), 0x03 stream end (stream position, result code),
//              0x04 KFInfo (ASCII "name=value, ..."; sck is the sample
//              clock in Hz), 0x0D end of file
//   0x0E-0xFF  Flux1: a flux value of the byte itself
// A flux value is the time since the flux transition before, in sample
// clock ticks (24,027,428.57 Hz when no KFInfo gives sck). An index
// happened during the flux value that starts at its stream position, its
// sample counter ticks after the transition before it.
//
// Each span from one index to the next is a revolution; a track is decoded
// as an SCP image holding the same revolutions would decode it. A track's
// file is read when the track is first decoded, and only then.
#ifndef VORINDAL_FORMATS_READERS_KRYOFLUX_H
#define VORINDAL_FORMATS_READERS_KRYOFLUX_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "decoded_disk.h"
#include "flux_pll.h"
#include "readers.h"
#include "track_listing.h"

// One track file's stream as read: each flux transition's time and each
// index's, in sample clock ticks from the stream's start, and the sample
// clock in millihertz. False with `problem` for a broken stream (cut short,
// an OOB block past the end, lost data, an error at its end, fewer than two
// indexes, an impossible clock).
struct KryoFluxStream {
  std::vector<std::uint64_t> flux;
  std::vector<std::uint64_t> indexes;
  std::uint64_t clockMilliHz = 0;
};
bool readKryoFluxStream(const std::vector<std::uint8_t>& bytes, KryoFluxStream& stream, std::string& problem);

// Every track of the stream set in `directory` decoded, the phase-locked
// loop started following `settings` (as decodeScpWithPll). A missing or
// broken track file is a track left out, with a note in disk.notes. False
// with `problem` when no track file could be decoded.
bool decodeKryoFluxStreamSet(const char* directory, const FluxPllSettings& settings, DecodedDisk& disk,
                             std::string& problem);

// Whether `name` (a file name, no directory) is a stream set's track file,
// and which: `track` is its SCP track number, 2 x cylinder + side.
bool kryoFluxTrackFile(const std::string& name, unsigned& track);

// A stream set's files held in memory (an archive's members), by SCP
// track number.
using KryoFluxFiles = std::map<unsigned, std::vector<std::uint8_t>>;
// listKryoFluxStreamSet for a set held in memory.
void listKryoFluxFiles(KryoFluxFiles files, ListedFiles& listed);

#endif  // VORINDAL_FORMATS_READERS_KRYOFLUX_H
