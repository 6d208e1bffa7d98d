// What a disk is, whichever image it was read from: every reader of a
// format other than D88 fills one, the merge makes one of several reads,
// and the D88 reader reads it as it reads a D88 file (d88_image.h); only
// the D88 writer turns it into bytes.
#ifndef VORINDAL_DISK_DECODED_DISK_H
#define VORINDAL_DISK_DECODED_DISK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a sector of a disk merged from reads was had.
enum class SectorMethod {
  kClean,       // a copy read cleanly
  kPll,         // the track read again with another setting of the loop
  kMajority,    // the byte-wise majority of the copies
  kRecombined,  // the copies' differing bits recombined
  kNone,        // nothing made it whole: a read error, the copies' majority
};

// Where a sector of a disk merged from reads came from.
struct SectorSource {
  int read = 0;         // 1-based, in argument order; 0 for a sector no merge made
  int revolution = -1;  // 0-based; -1 when the copy is no flux revolution
  SectorMethod method = SectorMethod::kNone;
  int candidates = 0;      // distinct candidates checked against a CRC (0 for a clean copy)
  bool ambiguous = false;  // kNone: more than one distinct candidate or clean copy passed
};

// One sector record: its ID as the ID field states it, what the controller
// would have said reading it, and the bytes of its data field.
struct DecodedSector {
  std::uint8_t c = 0, h = 0, r = 0, n = 0;
  std::uint8_t density = 0x00;  // 0x00 MFM, 0x40 FM, 0x01 high density (D88's byte)
  std::uint8_t deleted = 0x00;  // 0x10 when the data carries a deleted-data mark
  std::uint8_t status = 0x00;   // D88 status: 0x00, 0xA0 ID CRC, 0xB0 data CRC, 0xE0, 0xF0 no data
  std::vector<std::uint8_t> data;
  // For flux images: the revolution (0-based) the sector was taken from.
  int revolution = 0;
  // For the formats that read the CRC from the disk (bitstream and flux):
  // the data field's CRC as stored, so that a rebuilt copy can be checked.
  bool crcCarried = false;
  std::uint16_t storedDataCrc = 0;
  // Of a disk merged from reads: the read, revolution and method it came
  // from, and the candidates tried for it.
  SectorSource source;
};

// One track at its logical place: the cylinder the disk's IDs mean (after
// undoing a double step), and the head. It is laid out as D88 track index
// 2 * cylinder + head.
struct DecodedTrack {
  int cylinder = 0;
  int head = 0;
  std::vector<DecodedSector> sectors;  // in the order the track holds them
  // What d88info shows of this track beside the sectors: CRC failures,
  // revolutions (bitstream and flux formats); plain ASCII. Nothing for a
  // track that has nothing to tell.
  std::vector<std::string> notes;
  // The data rate the container says the track was read at (the FDC's
  // setting: 250, 300, 500 kbit/s), 0 when it does not say. The media byte
  // is decided from it (track_placement.h).
  unsigned dataRateKbps = 0;
  // For flux images: every sector every revolution read, in revolution
  // order, for merging several reads of a disk; `sectors` holds the chosen
  // ones.
  std::vector<DecodedSector> revolutionCopies;
  // The cylinder the drive's head was at when it read the track: twice
  // `cylinder` on a disk read with a double step; -1 until the door has
  // placed the track (placeDecodedTracks), when it is `cylinder`.
  int physicalCylinder = -1;
};

struct DecodedDisk {
  // The container as d88info's format line names it, e.g.
  // "HFE v1, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides".
  std::string format;
  // The row of the format table whose reader read it (its name, "SCP"),
  // whatever `format` says of it; empty for a disk merged from reads.
  std::string reader;
  // At most 16 bytes, for the D88 name field: where the disk came from.
  std::string name;
  // 0x00 2D, 0x10 2DD, 0x20 2HD: set by placeDecodedTracks from the tracks'
  // data rates and cylinders, never by a reader.
  std::uint8_t mediaType = 0x00;
  // Read in a drive of twice the disk's tracks: each track's cylinder is
  // the one its IDs mean, half the physical one it was read at (set by
  // placeDecodedTracks, which also says so in `format`).
  bool doubleStep = false;
  std::vector<DecodedTrack> tracks;
  // Whole-image facts for d88info (e.g. the comment of an IMD file), ASCII.
  std::vector<std::string> notes;
  // How many track sides a bitstream or flux container held, whether or
  // not a sector was read from them (0 from the sector formats): said when
  // none yields a sector.
  unsigned trackSides = 0;
};

#endif  // VORINDAL_DISK_DECODED_DISK_H
