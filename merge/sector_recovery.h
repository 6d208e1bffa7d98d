// Rebuilding one sector that no copy read cleanly, from its copies.
//
// Every candidate is checked against a data-field CRC the disk stored, and
// each distinct candidate so checked is one trial, which a wrong candidate
// passes once in 65,536. The candidates: the copies' byte-wise majority,
// where each byte's vote is clear (one value held more than twice as often
// as any other, or more than once and most often while the rest scatter as
// noise does) or else open in the bit positions the copies disagree in
// there; where there are at most kMaxWeakBits open bits and every
// combination of them fits in the trials, every combination is tried, the
// majority first, and otherwise none is (a close vote passed by the CRC is
// no sure sector: three copies each wrong in other bits can vote bytes that
// pass it); then each distinct copy a read taken again with another setting
// of the loop gave (the caller's). At most kMaxTrials are made, so
// the chance that a wrong one passes stays at or below 1 in 4,096. The
// sector is rebuilt only when exactly one distinct candidate passes: two
// that pass mean the CRC cannot tell, and the sector stays a read error.
//
// Nothing here depends on the order the copies come in: the majority breaks
// a tie by the smaller value, and the candidates are taken in an order of
// their own.
#ifndef VORINDAL_MERGE_SECTOR_RECOVERY_H
#define VORINDAL_MERGE_SECTOR_RECOVERY_H

#include <cstdint>
#include <vector>

constexpr int kMaxTrials = 16;
constexpr int kMaxWeakBits = 4;
constexpr int kMaxPllSettings = 4;
// A wrong candidate passes a CRC-16 trial once in this many.
constexpr std::uint32_t kCrcOdds = 65536;

// One copy of a sector as one read (and revolution) had it. Only copies
// whose ID field held are copies at all: a record whose ID CRC failed names
// no sector for sure, so it neither votes nor lends its stored CRC.
struct SectorCopy {
  std::uint8_t c = 0, h = 0, r = 0, n = 0;
  std::uint8_t density = 0, deleted = 0, status = 0;
  std::vector<std::uint8_t> data;
  int read = 0;         // 0-based
  int revolution = -1;  // -1: not a flux revolution
  bool crcCarried = false;
  std::uint16_t storedDataCrc = 0;
  // The file ended inside the sector's data: what it holds is the start of
  // the sector, not the sector.
  bool cutShort = false;
};

// Whether `copy` read cleanly: its status is no read error and the file
// holds all of it.
bool copyIsClean(const SectorCopy& copy);

// Whether `data` followed by `storedCrc` is a sound data field of the kind
// `like` is (MFM or FM, data or deleted mark).
bool dataCrcHolds(const SectorCopy& like, const std::vector<std::uint8_t>& data, std::uint16_t storedCrc);

// The byte-wise majority of the copies that hold data of the length most
// of them hold (copies the file cut short count only when every copy is;
// ties: the longer); for each byte the value most copies have, the smaller
// on a tie. Empty when no copy holds data.
std::vector<std::uint8_t> majorityData(const std::vector<SectorCopy>& copies);

struct Recovery {
  bool whole = false;
  enum class How { kPll, kMajority, kRecombined, kNone } how = How::kNone;
  int trials = 0;          // distinct candidates checked against a CRC
  bool ambiguous = false;  // more than one distinct candidate passed
  int rereadCopy = -1;     // kPll: which of the caller's copies
  std::vector<std::uint8_t> data;  // whole: the sector; else the copies' majority
};

// `copies`: the sector's copies, none clean. `rereadCopies`: the copies of
// it the reads taken again gave, clean or not.
Recovery recoverSector(const std::vector<SectorCopy>& copies, const std::vector<SectorCopy>& rereadCopies);

// "1 in 4,096": the chance that a wrong candidate passed one of `trials`.
std::uint32_t wrongPassOdds(int trials);

#endif  // VORINDAL_MERGE_SECTOR_RECOVERY_H
