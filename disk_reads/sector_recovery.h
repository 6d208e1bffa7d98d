// Rebuilding one sector that no copy read cleanly, from its copies.
//
// Where the copies carry the data field's CRC as the disk held it, the
// candidates are tried in a fixed order and the first whose CRC holds is the
// sector: each copy a read taken again with another setting of the loop
// gave (the caller's), the byte-wise majority of the copies, then, where
// the copies disagree in at most kMaxWeakBits bit positions, every other
// combination of those bits. At most kMaxCandidates are tried, so the chance
// that a wrong one passes a CRC-16 stays at 16 in 65,536, below 1 in 4,000.
#ifndef VORINDAL_DISK_READS_SECTOR_RECOVERY_H
#define VORINDAL_DISK_READS_SECTOR_RECOVERY_H

#include <cstdint>
#include <vector>

constexpr int kMaxCandidates = 16;
constexpr int kMaxWeakBits = 4;
constexpr int kMaxPllSettings = 4;

// One copy of a sector as one read (and revolution) had it.
struct SectorCopy {
  std::uint8_t c = 0, h = 0, r = 0, n = 0;
  std::uint8_t density = 0, deleted = 0, status = 0;
  std::vector<std::uint8_t> data;
  int read = 0;         // 0-based
  int revolution = -1;  // -1: not a flux revolution
  bool crcCarried = false;
  std::uint16_t storedDataCrc = 0;
};

// Whether `copy` read cleanly: its status is no read error.
bool copyIsClean(const SectorCopy& copy);

// Whether `data` followed by `storedCrc` is a sound data field of the kind
// `like` is (MFM or FM, data or deleted mark).
bool dataCrcHolds(const SectorCopy& like, const std::vector<std::uint8_t>& data, std::uint16_t storedCrc);

// The byte-wise majority of the copies that hold data of the length most
// of them hold (ties: the earliest); for each byte the value most copies
// have, the earliest copy's on a tie. Empty when no copy holds data.
std::vector<std::uint8_t> majorityData(const std::vector<SectorCopy>& copies);

struct Recovery {
  bool whole = false;
  enum class How { kPll, kMajority, kRecombined, kNone } how = How::kNone;
  int candidates = 0;
  int pllSetting = -1;             // kPll: which of the caller's settings
  std::vector<std::uint8_t> data;  // whole: the sector; else the copies' majority
};

// `pllCandidates[i]` is the clean copy setting i gave, if it gave one
// (empty data and crcCarried false when it gave none: still a candidate
// tried). Copies without a carried CRC make nothing whole.
Recovery recoverSector(const std::vector<SectorCopy>& copies, const std::vector<const SectorCopy*>& pllCandidates);

#endif  // VORINDAL_DISK_READS_SECTOR_RECOVERY_H
