// The one bit-level decoder every bitstream and flux container feeds: it
// takes the cells of one track side, as the drive's read head would see
// them from the index round to the index again, and yields the sector
// records a controller would read from them.
//
// Cells are one bit each, packed MSB first (the first cell of the track is
// bit 7 of byte 0). A 1 is a flux transition in that cell.
//
// MFM: every data bit takes two cells, a clock cell then a data cell. A
// field starts with three A1 sync bytes written with a missing clock (cells
// 0x4489 each), then its mark: FE an ID field (C, H, R, N, CRC), FB a data
// field, F8 a deleted data field (128 << N bytes, CRC).
// FM: at half the MFM bit rate, so each FM cell lasts two cells here. A mark
// is a byte with clock C7 instead of FF: FE (ID), FB (data), F8 (deleted).
// CRCs are CRC-16/CCITT (crc16.h), seeded before the A1 bytes in MFM and
// before the mark in FM; both are stored big-endian.
//
// The track is a loop: a field that starts before the index and ends after
// it is read across it. A data field belongs to the ID field it follows
// when its sync starts within kMaxIdToDataGap bytes of the end of the ID.
#ifndef VORINDAL_FORMATS_CODINGS_MFM_DECODER_H
#define VORINDAL_FORMATS_CODINGS_MFM_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoded_disk.h"

constexpr std::uint8_t kMfmSyncByte = 0xA1;
constexpr std::uint16_t kMfmSyncCells = 0x4489;  // A1 with its missing clock
constexpr std::uint8_t kIdAddressMark = 0xFE;
constexpr std::uint8_t kDataAddressMark = 0xFB;
constexpr std::uint8_t kDeletedDataAddressMark = 0xF8;
constexpr std::uint8_t kFmMarkClock = 0xC7;
constexpr int kMfmSyncBytes = 3;
// Bytes of gap (4E or FF) and sync (00) a controller waits through, after an
// ID field, for its data field; the usual gap is 22 + 12 bytes in MFM and
// 11 + 6 in FM.
constexpr std::size_t kMaxIdToDataGap = 43;
// Size codes above this are read as this one: no data field of a double
// density track can be longer than the track.
constexpr int kMaxDecodedSizeCode = 7;

// Sectors and failures of one track, for the track's note in d88info.
struct TrackTally {
  int sectors = 0;
  int idCrcErrors = 0;
  int dataCrcErrors = 0;
  int missingData = 0;
};

// Decodes the `cellCount` cells at `cells` (at least (cellCount + 7) / 8
// bytes). The sectors come in the order their IDs pass the head after the
// index; each carries its ID, density (0x00 MFM, 0x40 FM), deleted mark
// (0x10 for F8), status (0x00; 0xA0 when the ID's CRC fails; 0xB0 when the
// data's does; 0xF0 when no data field follows) and data (empty for 0xF0,
// and for 0xA0 where the failed ID's size would run into another field).
// Left out: an ID that failed its CRC, without data, beside a sound ID of
// the same C/H/R (misreadIds); on a track holding an MFM ID, FM records
// none of whose IDs holds its CRC (noise). Returns no sectors for fewer
// than 64 cells. Work and memory are linear in cellCount.
std::vector<DecodedSector> decodeTrackCells(const std::uint8_t* cells, std::size_t cellCount);
// The same over one lap that the drive read on past: cells [firstCell,
// firstCell + cellCount) of `cells`, of which the first lapCells are the
// lap (marks are looked for there) and the rest the cells read after it (a
// field that crosses the index is read on into them; past them, the lap's
// own start stands in). `idPlaces`, when given, gets each sector's place in
// the lap (the first cell of its ID's sync), in step with the result.
std::vector<DecodedSector> decodeTrackCells(const std::uint8_t* cells, std::size_t firstCell, std::size_t cellCount,
                                            std::size_t lapCells, std::vector<std::size_t>* idPlaces);

// Which of `sectors` (one track's) are IDs that failed their CRC, kept
// without data, whose C/H/R a sound ID of the track holds: the same sector
// read wrong, to be dropped beside the sound one. Work n log n.
std::vector<bool> misreadIds(const std::vector<const DecodedSector*>& sectors);

TrackTally tallyTrack(const std::vector<DecodedSector>& sectors);
// "5 sectors", "5 sectors, 1 data CRC error, 1 without data", ...
std::string describeTally(const TrackTally& tally);
// The tally of the track's sectors as a note of it, where it tells more than
// the track's own listing does (which counts its sectors): read errors, or
// no sector found. A track read cleanly gets none.
void noteTally(DecodedTrack& track);

#endif  // VORINDAL_FORMATS_CODINGS_MFM_DECODER_H
