/*
 * Sorts out one sector's copies by voting and then lets the stored CRC decide. recoverSector first
 * takes the byte-wise majority of the copies, which stays the result if nothing better is proved.
 * It then tests candidates with dataCrcHolds, and the first that holds ends the search. The
 * caller's copies come first, then the majority, then the majority with disputed bits flipped. One
 * counter, recovery.candidates, runs through all three stages and limits them together.
 */
#include "sector_recovery.h"

#include <cstddef>
#include <map>

#include "crc16.h"
#include "d88_image.h"
#include "mfm_decoder.h"

bool copyIsClean(const SectorCopy& copy) { return !statusReportsReadError(copy.status); }

// The mark byte, and in MFM the sync bytes before it, are not part of `data` but count in the
// stored CRC, so they are fed in first, in disk order.
bool dataCrcHolds(const SectorCopy& like, const std::vector<std::uint8_t>& data, std::uint16_t storedCrc) {
  std::uint16_t crc = kCrc16Initial;
  const bool fm = like.density == kDensitySingle;
  if (!fm) {
    for (int i = 0; i < kMfmSyncBytes; ++i) crc = crc16CcittUpdate(crc, kMfmSyncByte);
  }
  crc = crc16CcittUpdate(crc, like.deleted == kDeletedDataMark ? kDeletedDataAddressMark : kDataAddressMark);
  crc = crc16Ccitt(data.data(), data.size(), crc);
  return crc == storedCrc;
}

namespace {

// The length most copies' data have, the earliest on a tie; 0 when none
// holds data.
std::size_t commonLength(const std::vector<SectorCopy>& copies) {
  std::map<std::size_t, int> counts;
  for (const SectorCopy& copy : copies) {
    if (!copy.data.empty()) ++counts[copy.data.size()];
  }
  std::size_t best = 0;
  int bestCount = 0;
  // Walks the copies rather than the map, which is ordered by length; with the strict comparison
  // below, a tie goes to the earliest copy.
  for (const SectorCopy& copy : copies) {
    if (copy.data.empty()) continue;
    const int count = counts[copy.data.size()];
    if (count > bestCount) {
      best = copy.data.size();
      bestCount = count;
    }
  }
  return best;
}

// The stored CRC most of the copies of that length carry, the earliest on a
// tie; false when none carries one.
bool commonStoredCrc(const std::vector<SectorCopy>& copies, std::size_t length, std::uint16_t& crc,
                     const SectorCopy*& like) {
  std::map<std::uint16_t, int> counts;
  for (const SectorCopy& copy : copies) {
    if (copy.crcCarried && copy.data.size() == length) ++counts[copy.storedDataCrc];
  }
  int bestCount = 0;
  for (const SectorCopy& copy : copies) {
    if (!copy.crcCarried || copy.data.size() != length) continue;
    const int count = counts[copy.storedDataCrc];
    if (count > bestCount) {
      crc = copy.storedDataCrc;
      // Points into `copies`, so it lasts only as long as that vector. It tells dataCrcHolds which
      // density and mark to assume.
      like = &copy;
      bestCount = count;
    }
  }
  return bestCount > 0;
}

}  // namespace

std::vector<std::uint8_t> majorityData(const std::vector<SectorCopy>& copies) {
  const std::size_t length = commonLength(copies);
  std::vector<const std::vector<std::uint8_t>*> voters;
  for (const SectorCopy& copy : copies) {
    if (copy.data.size() == length && length != 0) voters.push_back(&copy.data);
  }
  std::vector<std::uint8_t> result(length);
  for (std::size_t i = 0; i < length; ++i) {
    int counts[256] = {};
    int best = -1;
    int bestCount = 0;
    for (const auto* voter : voters) {
      const std::uint8_t value = (*voter)[i];
      if (++counts[value] > bestCount) {
        bestCount = counts[value];
        best = value;
      }
    }
    // The earliest voter's value on a tie: the first to reach the top count
    // only leads if none reached it before.
    for (const auto* voter : voters) {
      // For votes 1, 2, 2, 1 the loop above settles on 2, which reaches two votes first; this one
      // picks 1, held by the earliest copy.
      if (counts[(*voter)[i]] == bestCount) {
        best = (*voter)[i];
        break;
      }
    }
    result[i] = static_cast<std::uint8_t>(best);
  }
  return result;
}

Recovery recoverSector(const std::vector<SectorCopy>& copies, const std::vector<const SectorCopy*>& pllCandidates) {
  Recovery recovery;
  recovery.data = majorityData(copies);
  for (std::size_t i = 0; i < pllCandidates.size() && recovery.candidates < kMaxCandidates; ++i) {
    // Counted before the null check, so a setting that gave nothing still uses up one of the
    // tries.
    ++recovery.candidates;
    const SectorCopy* copy = pllCandidates[i];
    // A clean status alone is not enough: the copy's own data must also match its carried CRC.
    if (copy != nullptr && copyIsClean(*copy) && copy->crcCarried &&
        dataCrcHolds(*copy, copy->data, copy->storedDataCrc)) {
      recovery.whole = true;
      recovery.how = Recovery::How::kPll;
      recovery.pllSetting = static_cast<int>(i);
      recovery.data = copy->data;
      return recovery;
    }
  }
  std::uint16_t stored = 0;
  const SectorCopy* like = nullptr;
  // With no CRC to test against, the majority is returned unproved and not counted as a candidate.
  if (recovery.data.empty() || !commonStoredCrc(copies, recovery.data.size(), stored, like)) return recovery;
  if (recovery.candidates >= kMaxCandidates) return recovery;
  ++recovery.candidates;
  if (dataCrcHolds(*like, recovery.data, stored)) {
    recovery.whole = true;
    recovery.how = Recovery::How::kMajority;
    return recovery;
  }
  // The bit positions in which the copies of that length disagree.
  const std::vector<std::uint8_t>& majority = recovery.data;
  std::vector<std::size_t> weak;  // bit index: byte * 8 + (7 - bit)
  for (std::size_t i = 0; i < majority.size(); ++i) {
    std::uint8_t differing = 0;
    for (const SectorCopy& copy : copies) {
      // Collects each bit in which at least one voting copy departs from the majority.
      if (copy.data.size() == majority.size()) differing |= static_cast<std::uint8_t>(copy.data[i] ^ majority[i]);
    }
    for (int bit = 7; bit >= 0 && differing != 0; --bit) {
      if ((differing >> bit) & 1) weak.push_back(i * 8 + static_cast<std::size_t>(7 - bit));
    }
    // Checked after each byte, this also keeps the shift below small: at most 4 weak bits, so 16
    // combinations.
    if (weak.size() > static_cast<std::size_t>(kMaxWeakBits)) return recovery;
  }
  if (weak.empty()) return recovery;
  // Every combination but the majority's own (mask 0), in order.
  const unsigned combinations = 1u << weak.size();
  std::vector<std::uint8_t> candidate;
  // With weak bits 31, 34 and 806, mask 3 flips the first two. Four weak bits give 15 masks, which
  // fit beside the majority only if no settings were tried; four settings leave room for 11.
  for (unsigned mask = 1; mask < combinations && recovery.candidates < kMaxCandidates; ++mask) {
    candidate = majority;
    for (std::size_t b = 0; b < weak.size(); ++b) {
      // Index 34 is byte 4, mask 0x80 >> 2 = 0x20.
      if ((mask >> b) & 1u) candidate[weak[b] / 8] ^= static_cast<std::uint8_t>(0x80u >> (weak[b] % 8));
    }
    ++recovery.candidates;
    if (dataCrcHolds(*like, candidate, stored)) {
      recovery.whole = true;
      recovery.how = Recovery::How::kRecombined;
      // `majority` refers to recovery.data, so this assignment must wait until no further
      // candidate is built from it.
      recovery.data = std::move(candidate);
      return recovery;
    }
  }
  return recovery;
}
