// Writers of the other image formats for tests and fuzz seeds: each turns
// the records of a fixture::DiskBuilder (the same ones build() lays out as
// D88) into that format's bytes. Track index t is cylinder t / 2, head
// t % 2. A record's deleted mark is its deleted byte 0x10 or its status
// 0x10; its read error is its status (0xA0 ID CRC, 0xB0 data CRC, 0xF0 no
// data mark: its bytes, if any, are not written). A record the format cannot hold throws std::invalid_argument
// naming it, so a test never compares against a disk that was not written.
#ifndef VORINDAL_TESTING_IMAGE_WRITERS_H
#define VORINDAL_TESTING_IMAGE_WRITERS_H

#include <string>
#include <vector>

#include "d88_builder.h"

namespace fixture {

// IMD 1.18: one record per sector, compressed where all bytes are equal; a
// cylinder or head map where an ID differs from the track's place; a size
// table where a track mixes sizes. Keeps data CRC errors, deleted marks and
// sectors without data; no ID CRC errors.
Bytes writeImd(const DiskBuilder& disk, const std::string& comment = "written by the test fixture");

// Teledisk 2.1, plain ("TD") or with advanced compression ("td"), with a
// comment block. Data blocks use each of the three methods (raw, repeated
// pattern, runs of fragments) as they fit. Keeps data CRC errors, deleted
// marks and sectors without data; no ID CRC errors. The compressor's
// matches reach into the ring's starting spaces only when
// `matchStartingSpaces`.
Bytes writeTeledisk(const DiskBuilder& disk, bool advanced, const std::string& comment = "written by the test fixture",
                    bool matchStartingSpaces = false);
// The advanced compression alone (LZHUF), for testing its reader.
Bytes telediskCompress(const Bytes& data, bool matchStartingSpaces = false);
// Where each sector record (its header and any data block) of a plain
// Teledisk file ends, in file order, walked by the documented layout: which
// records lie whole before a cut. Throws std::out_of_range past the file.
std::vector<std::size_t> telediskRecordEnds(const Bytes& file);

// DMK: the tracks as a controller reads them (gaps, sync, marks, CRCs), 40
// or more cylinders, both sides, 250 kbit/s tracks (500 kbit/s for a disk
// of media 0x20); FM sectors (density 0x40) with their bytes doubled. Keeps everything: bad ID or data CRCs, deleted
// marks, IDs without a data field.
Bytes writeDmk(const DiskBuilder& disk);

// CPC DSK, extended (any sector sizes, ST1/ST2 per sector) or standard (the
// caller asks for it only for a disk whose tracks each hold one sector
// size). Keeps ID and data CRC errors, deleted marks, sectors without data.
Bytes writeCpcDsk(const DiskBuilder& disk, bool extended);
// Where each sector's data in a CPC DSK file ends, in file order, walked by
// the documented layout. Throws std::out_of_range past the file.
std::vector<std::size_t> cpcDskRecordEnds(const Bytes& file);

// Raw 2D: 40 x 2 x 16 sectors of 256 bytes, R 1..16, nothing else. Throws
// for any other disk.
Bytes writeRaw2d(const DiskBuilder& disk);

// What the writers agree a record says.
bool recordDeleted(const SectorRecord& record);

}  // namespace fixture

#endif  // VORINDAL_TESTING_IMAGE_WRITERS_H
