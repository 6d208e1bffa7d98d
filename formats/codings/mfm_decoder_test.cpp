#include "mfm_decoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "d88_builder.h"
#include "floptool.h"
#include "flux_damage.h"
#include "format_test_disks.h"
#include "mfm_track_writer.h"

namespace {

using fixture::DiskBuilder;
using fixture::SectorRecord;

std::vector<DecodedSector> decoded(const fixture::TrackCells& cells) {
  return decodeTrackCells(cells.packed.data(), cells.cellCount);
}

// The records of one track as the decoder should see them.
std::string differences(const std::vector<DecodedSector>& sectors, const std::vector<SectorRecord>& records) {
  DiskBuilder disk;
  for (const auto& record : records) disk.addSector(0, record);
  DecodedDisk decodedDisk;
  decodedDisk.tracks.push_back({0, 0, sectors, {}, 0, {}});
  return fixture::sectorDifferences(decodedDisk, disk);
}

TEST(MfmDecoder, ReadsWhatFloptoolWritesFromAD88) {
  for (const auto& [what, disk] : fixture::formatTestDisks()) {
    SCOPED_TRACE(what);
    const auto read = fixture::readThroughFloptool("d88", disk.build());
    if (!read) GTEST_SKIP() << fixture::floptoolMissing();
    // MAME's D88 reader takes only 0xB0 as a bad data CRC.
    EXPECT_EQ(fixture::sectorDifferences(*read, disk, fixture::StatusesKept::kDataCrcOnly), "");
  }
}

TEST(MfmDecoder, ReadsFieldsAcrossTheIndex) {
  const DiskBuilder disk = fixture::toolDisk(4);
  const auto& records = disk.tracks().at(3);
  const fixture::TrackCells cells = fixture::encodeTrack(records);
  // Shifts that put the index inside the sync, the ID, the gap and the data
  // of the first sector: it then comes last.
  for (std::size_t shift : {1480, 1540, 1800, 2200, 9000}) {
    SCOPED_TRACE(shift);
    std::vector<SectorRecord> order(records.begin() + 1, records.end());
    order.push_back(records.front());
    EXPECT_EQ(differences(decoded(fixture::rotated(cells, shift)), order), "");
  }
}

TEST(MfmDecoder, StatusesFromTheBits) {
  DiskBuilder disk = fixture::toolDisk(4);
  auto records = disk.tracks().at(2);
  records[0].status = 0xA0;
  records[1].status = 0xB0;
  records[2].status = 0xF0;
  records[3].deleted = 0x10;
  records[4].status = 0xB0;
  records[4].deleted = 0x10;
  EXPECT_EQ(differences(decoded(fixture::encodeTrack(records)), records), "");
}

TEST(MfmDecoder, ReadsFmSectors) {
  auto records = fixture::toolDisk(1).tracks().at(0);
  records.resize(8);
  for (auto& record : records) record.density = 0x40;
  records[1].status = 0xB0;
  records[2].deleted = 0x10;
  records[3].status = 0xA0;
  EXPECT_EQ(differences(decoded(fixture::encodeTrack(records)), records), "");
}

TEST(MfmDecoder, NothingFromCellsWithoutMarks) {
  const fixture::TrackCells blank = fixture::encodeTrack({});
  EXPECT_TRUE(decoded(blank).empty());
  const std::uint8_t few[7] = {0x44, 0x89, 0x44, 0x89, 0x44, 0x89, 0x55};
  EXPECT_TRUE(decodeTrackCells(few, 56).empty());
}

TEST(MfmDecoder, ALongFieldOnAShortTrackIsReadOnce) {
  // An ID saying N = 7 (16 KiB) on a track of a few hundred bytes: the data
  // is cut at one lap and counts as unreadable.
  SectorRecord record = fixture::sectorRecord(0, 0, 1, 7, fixture::Bytes(16384, 0xE5));
  fixture::TrackCells cells = fixture::encodeTrack({record});
  fixture::TrackCells shortTrack = cells;
  shortTrack.cellCount = 4000;
  shortTrack.packed.resize(500);
  const auto sectors = decoded(shortTrack);
  ASSERT_EQ(sectors.size(), 1u);
  EXPECT_EQ(sectors[0].status, 0xB0);
  EXPECT_LE(sectors[0].data.size(), 4000u / 16);
  // No CRC was read: there is none to check a rebuilt copy by.
  EXPECT_FALSE(sectors[0].crcCarried);
}

TEST(MfmDecoder, SizeCodesUpToSevenAreReadWhole) {
  // On a track long enough: N = 7 is 16 KiB of data; a larger code is read
  // as 7 (the writer writes its field as 7's, CRC and all).
  SectorRecord seven = fixture::sectorRecord(0, 0, 1, 7, fixture::sectorPattern(1, 1, 16384));
  EXPECT_EQ(differences(decoded(fixture::encodeTrack({seven})), {seven}), "");
  SectorRecord eight = fixture::sectorRecord(0, 0, 1, 8, fixture::sectorPattern(1, 2, 32768));
  const auto sectors = decoded(fixture::encodeTrack({eight}));
  ASSERT_EQ(sectors.size(), 1u);
  EXPECT_EQ(sectors[0].status, 0x00);
  EXPECT_EQ(sectors[0].n, 8);
  EXPECT_TRUE(sectors[0].data == fixture::Bytes(eight.data.begin(), eight.data.begin() + 16384));
}

TEST(MfmDecoder, AFailedIdsSizeDrivesNoLongRead) {
  // R2's ID bytes misread (its CRC then fails): a garbage size code read
  // the data field, and the sectors after it, as one record of many KB. A
  // size that runs into the next field is no size: the ID is kept without
  // data, or dropped where a sound ID says the same C/H/R. A smaller size
  // reads what it says; a misread R keeps the data field whose own CRC
  // holds.
  struct Edit {
    std::size_t byte;
    std::uint8_t value;
  };
  enum class Kept { kData, kIdOnly, kNothing };
  struct Case {
    std::vector<Edit> edits;
    Kept kept;
  };
  const Case cases[] = {{{{3, 0x07}}, Kept::kIdOnly},           {{{3, 0xE7}}, Kept::kIdOnly},
                        {{{3, 0x04}}, Kept::kIdOnly},           {{{3, 0x02}}, Kept::kData},
                        {{{2, 0x09}}, Kept::kData},             {{{3, 0xE7}, {2, 0x03}}, Kept::kNothing},
                        {{{0, 0x07}, {3, 0xE7}}, Kept::kIdOnly}};
  const auto records = fixture::toolDisk(4).tracks().at(2);
  for (const auto& c : cases) {
    std::string what;
    for (const Edit& e : c.edits) what += std::to_string(e.byte) + "=" + std::to_string(e.value) + " ";
    SCOPED_TRACE(what);
    fixture::TrackCells cells = fixture::encodeTrack(records);
    auto expected = records;
    SectorRecord& r2 = expected[1];
    r2.status = 0xA0;
    for (const Edit& e : c.edits) {
      fixture::setIdByte(cells, 2, e.byte, e.value);
      (e.byte == 0 ? r2.c : e.byte == 1 ? r2.h : e.byte == 2 ? r2.r : r2.n) = e.value;
    }
    if (c.kept == Kept::kData) r2.data.resize(std::size_t{128} << std::min<int>(r2.n, 7));
    if (c.kept == Kept::kIdOnly) r2.data.clear();
    if (c.kept == Kept::kNothing) expected.erase(expected.begin() + 1);
    EXPECT_EQ(differences(decoded(cells), expected), "");
  }
}

TEST(MfmDecoder, Tally) {
  EXPECT_EQ(describeTally({5, 0, 0, 0}), "5 sectors");
  EXPECT_EQ(describeTally({1, 1, 2, 1}), "1 sector, 1 ID CRC error, 2 data CRC errors, 1 without data");
}

}  // namespace

namespace {

TEST(MfmDecoder, ReadsSmallSectorsAsFloptoolWritesThem) {
  // A track of sixteen 128-byte sectors marked FM, one with a bad data CRC,
  // one deleted, on a disk otherwise MFM. MAME's D88 reader writes every
  // sector of a 2D disk as MFM, whatever its density byte says; our own
  // writers write FM (ReadsFmSectors checks the decoder on those).
  DiskBuilder disk = fixture::toolDisk(4);
  disk.track(3).clear();
  for (int r = 1; r <= 16; ++r) {
    SectorRecord record = fixture::sectorRecord(1, 1, r, 0, fixture::sectorPattern(3, r, 128));
    record.density = 0x40;
    disk.addSector(3, record);
  }
  disk.sector(3, 4).status = 0xB0;
  disk.sector(3, 9).deleted = 0x10;
  const auto read = fixture::readThroughFloptool("d88", disk.build());
  if (!read) GTEST_SKIP() << fixture::floptoolMissing();
  for (auto& record : disk.track(3)) record.density = 0x00;
  EXPECT_EQ(fixture::sectorDifferences(*read, disk, fixture::StatusesKept::kDataCrcOnly), "");
}

}  // namespace

namespace {

TEST(MfmDecoder, FmMarksOnlyOnAnFmTrackOrBesideAnFmId) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> densities;  // of R1, R2, ...
    bool breakR2Sync;
    std::vector<int> expected;  // the Rs read
    int junkIds = 1;            // FM ID fields in R2's data
  };
  // MFM F5 7E (then a byte with its top bit set) are the cells of FM's ID
  // mark: sector 2 holds them in its data, then bytes that would make an
  // FM ID field.
  const Case cases[] = {
      {"an MFM track whose ID sync is damaged: no junk FM record", {0, 0, 0, 0}, true, {1, 3, 4}},
      {"an MFM track whose ID sync is damaged, two junk FM IDs in a row: no FM record", {0, 0, 0, 0}, true, {1, 3, 4},
       2},
      {"an MFM track", {0, 0, 0, 0}, false, {1, 2, 3, 4}},
      {"two FM sectors among MFM ones", {0, 0x40, 0x40, 0}, false, {1, 2, 3, 4}},
      {"an FM track", {0x40, 0x40, 0x40, 0x40}, false, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SectorRecord> records;
    for (std::size_t i = 0; i < c.densities.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      SectorRecord record =
          fixture::sectorRecord(0, 0, r, c.densities[i] == 0x40 ? 0 : 2, fixture::sectorPattern(9, r, 512));
      record.density = c.densities[i];
      if (r == 2) {
        const fixture::Bytes junk = {0xF5, 0x7E, 0x80, 0x00, 0x01, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00};
        for (int k = 0; k < c.junkIds; ++k) std::copy(junk.begin(), junk.end(), record.data.begin() + 40 + 20 * k);
      }
      record.data.resize(std::size_t{128} << record.n);
      records.push_back(record);
    }
    fixture::TrackCells cells = fixture::encodeTrack(records);
    if (c.breakR2Sync) {
      // The missing clock of the first A1 written: 0x4489 becomes 0x44A9.
      const std::size_t at = fixture::idSyncCell(cells, 2) + 10;
      cells.packed[at >> 3] = static_cast<std::uint8_t>(cells.packed[at >> 3] | (0x80 >> (at & 7)));
    }
    std::vector<SectorRecord> expected;
    for (int r : c.expected) expected.push_back(records[static_cast<std::size_t>(r - 1)]);
    EXPECT_EQ(differences(decoded(cells), expected), "");
  }
}

}  // namespace

namespace {

// `track` with `count` more gap bytes after the ID field of sector `r`:
// copies of the cells of the gap's second 4E byte, put in after it (a 4E
// after a 4E, so the clocks around them stay right).
fixture::TrackCells withLongerIdGap(const fixture::TrackCells& track, int r, std::size_t count) {
  // Sync (3 A1), mark, C H R N and the CRC: 10 bytes of 16 cells.
  const std::size_t gapFrom = fixture::idSyncCell(track, r) + 10 * 16;
  const std::size_t insertAt = gapFrom + 2 * 16;
  fixture::TrackCells longer;
  longer.cylinder = track.cylinder;
  longer.head = track.head;
  auto put = [&longer](bool on) {
    if (longer.cellCount % 8 == 0) longer.packed.push_back(0);
    if (on) longer.packed.back() = static_cast<std::uint8_t>(longer.packed.back() | (0x80 >> (longer.cellCount % 8)));
    ++longer.cellCount;
  };
  for (std::size_t i = 0; i < track.cellCount; ++i) {
    if (i == insertAt) {
      for (std::size_t copy = 0; copy < count; ++copy) {
        for (std::size_t k = 0; k < 16; ++k) put(track.cell(gapFrom + 16 + k));
      }
    }
    put(track.cell(i));
  }
  return longer;
}

// The first cell of the data of sector `r`: after the sync and the FB (or
// F8) mark of the first data field after its ID.
std::size_t dataOf(const fixture::TrackCells& track, int r) {
  std::uint64_t recent = 0;
  for (std::size_t i = fixture::idSyncCell(track, r) + 10 * 16; i + 16 < track.cellCount; ++i) {
    recent = (recent << 1) | track.cell(i);
    if ((recent & 0xFFFFFFFFFFFFull) != 0x448944894489ull) continue;
    unsigned mark = 0;
    for (int bit = 0; bit < 8; ++bit) mark = (mark << 1) | track.cell(i + 1 + 2 * bit + 1);
    if (mark == 0xFB || mark == 0xF8) return i + 1 + 16;
  }
  throw std::runtime_error("no data field after the ID of R" + std::to_string(r));
}

// Sets the cell `at` of `track` to `on`.
void setCell(fixture::TrackCells& track, std::size_t at, bool on) {
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (at & 7));
  track.packed[at >> 3] = static_cast<std::uint8_t>(on ? track.packed[at >> 3] | mask : track.packed[at >> 3] & ~mask);
}

TEST(MfmDecoder, EdgesOfTheRecordAsCellEdits) {
  // Track 2 of the tool disk: five 1,024-byte sectors, each ID followed by
  // 22 bytes of 4E and 12 of 00 before its data field's A1 sync. A data
  // field belongs to the ID before it when its sync starts within 43 bytes
  // of the ID's end: nine more gap bytes (43) still do, ten (44) do not.
  const std::vector<SectorRecord> records = fixture::toolDisk(4).tracks().at(2);
  struct Case {
    const char* what;
    std::vector<SectorRecord> written;
    std::function<fixture::TrackCells(fixture::TrackCells)> change;
    std::function<void(std::vector<SectorRecord>&)> expect;  // on the records as written
  };
  std::vector<SectorRecord> dataCrcBad = records;
  dataCrcBad[1].status = 0xB0;
  std::vector<SectorRecord> noData = records;
  noData[1].status = 0xF0;
  // R2's data holds, from its byte 100, the bytes of an ID field (three A1,
  // FE, C H R N of another sector and a CRC); the change below takes the
  // clocks out of the A1s, so that they are the cells of a sync.
  std::vector<SectorRecord> idInData = records;
  const fixture::Bytes idBytes = {0xA1, 0xA1, 0xA1, 0xFE, 0x01, 0x00, 0x09, 0x03, 0x12, 0x34};
  std::copy(idBytes.begin(), idBytes.end(), idInData[1].data.begin() + 100);
  const auto turnIdCrcBit = [](fixture::TrackCells t) {
    // The data cell of the ID CRC's last bit, turned.
    const std::size_t lastCrcBit = fixture::idSyncCell(t, 2) + 10 * 16 - 1;
    const bool was = t.cell(lastCrcBit);
    setCell(t, lastCrcBit, !was);
    // The clocks either side follow the rule (1 only between two 0
    // data bits); the gap byte after the CRC starts with a 0.
    setCell(t, lastCrcBit - 1, was && !t.cell(lastCrcBit - 2));
    setCell(t, lastCrcBit + 1, was);
    return t;
  };
  const Case cases[] = {
      {"both CRCs bad: the ID's CRC says the record", dataCrcBad, turnIdCrcBit,
       [](std::vector<SectorRecord>& r) { r[1].status = 0xA0; }},
      {"an ID whose CRC fails and no data field: the ID's CRC says the record", noData, turnIdCrcBit,
       [](std::vector<SectorRecord>& r) {
         r[1].status = 0xA0;
         r[1].data.clear();
       }},
      {"an FM data mark after an MFM ID: no data field of the ID's", noData,
       [](fixture::TrackCells t) {
         // Two gap bytes after R2's ID, the 32 cells of FM's FB mark (clock
         // C7): each FM cell, clock then data, followed by an empty one.
         const std::size_t from = fixture::idSyncCell(t, 2) + 12 * 16;
         for (int bit = 7, at = 0; bit >= 0; --bit, at += 4) {
           setCell(t, from + at, ((0xC7 >> bit) & 1) != 0);
           setCell(t, from + at + 1, false);
           setCell(t, from + at + 2, ((0xFB >> bit) & 1) != 0);
           setCell(t, from + at + 3, false);
         }
         return t;
       },
       [](std::vector<SectorRecord>&) {}},
      {"the cells of an ID field inside a data field: the data, read whole, and no record", idInData,
       [](fixture::TrackCells t) {
         // A1 is 0x44A9 written with its clock, 0x4489 without: cell 10.
         const std::size_t from = dataOf(t, 2) + 100 * 16;
         for (std::size_t a1 = 0; a1 < 3; ++a1) setCell(t, from + 16 * a1 + 10, false);
         return t;
       },
       [](std::vector<SectorRecord>&) {}},
      {"ID-to-data gap of 43 bytes: the data is the ID's", records,
       [](fixture::TrackCells t) { return withLongerIdGap(t, 3, 9); }, [](std::vector<SectorRecord>&) {}},
      {"ID-to-data gap of 44 bytes: an ID without data", records,
       [](fixture::TrackCells t) { return withLongerIdGap(t, 3, 10); },
       [](std::vector<SectorRecord>& r) {
         r[2].status = 0xF0;
         r[2].data.clear();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SectorRecord> expected = c.written;
    c.expect(expected);
    EXPECT_EQ(differences(decoded(c.change(fixture::encodeTrack(c.written))), expected), "");
  }
}

}  // namespace

namespace {

TEST(MfmDecoder, EachDataFieldsCrcAsStored) {
  // The two bytes after each data field, read from the cells here, are the
  // CRC a rebuilt copy of the sector is checked by, whether or not the
  // data matches them.
  std::vector<SectorRecord> records = fixture::toolDisk(4).tracks().at(2);
  records[1].status = 0xB0;
  records[3].deleted = 0x10;
  const fixture::TrackCells cells = fixture::encodeTrack(records);
  const auto sectors = decoded(cells);
  ASSERT_EQ(sectors.size(), records.size());
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    SCOPED_TRACE("R" + std::to_string(i + 1));
    const std::size_t crcAt = dataOf(cells, static_cast<int>(i) + 1) + 1024 * 16;
    unsigned stored = 0;
    for (std::size_t bit = 0; bit < 16; ++bit) stored = (stored << 1) | cells.cell(crcAt + 2 * bit + 1);
    EXPECT_TRUE(sectors[i].crcCarried);
    EXPECT_EQ(sectors[i].storedDataCrc, stored);
  }
}

}  // namespace
