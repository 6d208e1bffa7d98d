#include "sector_recovery.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <tuple>
#include <utility>

#include "crc16.h"
#include "d88_image.h"
#include "mfm_decoder.h"

bool copyIsClean(const SectorCopy& copy) { return !copy.cutShort && !statusReportsReadError(copy.status); }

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

std::uint32_t wrongPassOdds(int trials) { return kCrcOdds / static_cast<std::uint32_t>(std::max(trials, 1)); }

namespace {

// The copies that vote: those of the length most of them hold, the copies
// the file cut short left out while any copy is whole. A tie goes to the
// longer length, which does not depend on the copies' order.
std::vector<const SectorCopy*> votersOf(const std::vector<SectorCopy>& copies) {
  const bool anyWhole = std::any_of(copies.begin(), copies.end(),
                                    [](const SectorCopy& copy) { return !copy.cutShort && !copy.data.empty(); });
  std::map<std::size_t, int> counts;
  for (const SectorCopy& copy : copies) {
    if (!copy.data.empty() && (!anyWhole || !copy.cutShort)) ++counts[copy.data.size()];
  }
  std::size_t length = 0;
  int best = 0;
  for (const auto& [size, count] : counts) {
    if (count >= best) {
      best = count;
      length = size;
    }
  }
  std::vector<const SectorCopy*> voters;
  for (const SectorCopy& copy : copies) {
    if (length != 0 && copy.data.size() == length && (!anyWhole || !copy.cutShort)) voters.push_back(&copy);
  }
  return voters;
}

std::vector<std::uint8_t> majorityOf(const std::vector<const SectorCopy*>& voters) {
  if (voters.empty()) return {};
  const std::size_t length = voters.front()->data.size();
  std::vector<std::uint8_t> result(length);
  for (std::size_t i = 0; i < length; ++i) {
    int counts[256] = {};
    for (const SectorCopy* voter : voters) ++counts[voter->data[i]];
    int best = 0;
    for (int value = 1; value < 256; ++value) {
      if (counts[value] > counts[best]) best = value;
    }
    result[i] = static_cast<std::uint8_t>(best);
  }
  return result;
}

// Whether the vote at byte `i` is clear: one value held more than twice as
// often as any other, or held more than once and more often than any other
// while the rest scatter over several values, as noise does. A minority
// that agrees with itself (2 to 1, 4 to 2) is another reading of the byte.
bool voteIsClear(const std::vector<const SectorCopy*>& voters, std::size_t i) {
  int counts[256] = {};
  for (const SectorCopy* voter : voters) ++counts[voter->data[i]];
  int first = 0, second = 0, losers = 0;
  for (int count : counts) {
    if (count > first) {
      second = first;
      first = count;
    } else if (count > second) {
      second = count;
    }
    if (count > 0) ++losers;
  }
  --losers;  // the values other than the winner's
  return first > 2 * second || (first >= 2 && first > second && losers >= 2);
}

// The stored CRCs most voters carry (all of them on a tie, in ascending
// order), each with a voter that carries it, whose marks the field has.
std::vector<std::pair<std::uint16_t, const SectorCopy*>> storedCrcsOf(const std::vector<const SectorCopy*>& voters) {
  std::map<std::uint16_t, std::pair<int, const SectorCopy*>> counts;
  for (const SectorCopy* voter : voters) {
    if (!voter->crcCarried) continue;
    auto& entry = counts[voter->storedDataCrc];
    if (entry.first++ == 0) entry.second = voter;
  }
  int best = 0;
  for (const auto& [crc, entry] : counts) best = std::max(best, entry.first);
  std::vector<std::pair<std::uint16_t, const SectorCopy*>> crcs;
  for (const auto& [crc, entry] : counts) {
    if (entry.first == best) crcs.emplace_back(crc, entry.second);
  }
  return crcs;
}

// The trials made so far, and which distinct candidates passed.
class Trials {
 public:
  // Checks `data` against `crc` unless that was checked before; false when
  // no trial is left.
  bool tryCandidate(const std::vector<std::uint8_t>& data, std::uint16_t crc, const SectorCopy& like,
                    Recovery::How how, int rereadCopy) {
    for (const auto& tried : tried_) {
      if (tried.second == crc && tried.first == data) return true;
    }
    if (static_cast<int>(tried_.size()) >= kMaxTrials) return false;
    tried_.emplace_back(data, crc);
    if (!dataCrcHolds(like, data, crc)) return true;
    for (const Passed& passed : passed_) {
      if (passed.data == data) return true;
    }
    passed_.push_back({data, how, rereadCopy});
    return true;
  }
  int count() const { return static_cast<int>(tried_.size()); }

  struct Passed {
    std::vector<std::uint8_t> data;
    Recovery::How how;
    int rereadCopy;
  };
  const std::vector<Passed>& passed() const { return passed_; }

 private:
  std::vector<std::pair<std::vector<std::uint8_t>, std::uint16_t>> tried_;
  std::vector<Passed> passed_;
};

// The re-read copies that carry a CRC, one of each distinct (data, CRC),
// the most frequent first, then by their bytes: the true bytes recur, and
// the order is the copies' own, not the reads'.
std::vector<int> rereadOrder(const std::vector<SectorCopy>& copies) {
  std::vector<int> distinct;
  std::vector<int> counts;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const SectorCopy& copy = copies[i];
    if (!copy.crcCarried || copy.cutShort || copy.data.empty()) continue;
    bool seen = false;
    for (std::size_t d = 0; d < distinct.size() && !seen; ++d) {
      const SectorCopy& other = copies[static_cast<std::size_t>(distinct[d])];
      if (other.storedDataCrc == copy.storedDataCrc && other.data == copy.data) {
        ++counts[d];
        seen = true;
      }
    }
    if (!seen) {
      distinct.push_back(static_cast<int>(i));
      counts.push_back(1);
    }
  }
  std::vector<std::size_t> order(distinct.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const SectorCopy& x = copies[static_cast<std::size_t>(distinct[a])];
    const SectorCopy& y = copies[static_cast<std::size_t>(distinct[b])];
    return std::make_tuple(-counts[a], std::cref(x.data), x.storedDataCrc) <
           std::make_tuple(-counts[b], std::cref(y.data), y.storedDataCrc);
  });
  std::vector<int> result;
  for (std::size_t i : order) result.push_back(distinct[i]);
  return result;
}

}  // namespace

std::vector<std::uint8_t> majorityData(const std::vector<SectorCopy>& copies) { return majorityOf(votersOf(copies)); }

Recovery recoverSector(const std::vector<SectorCopy>& copies, const std::vector<SectorCopy>& rereadCopies) {
  Recovery recovery;
  const std::vector<const SectorCopy*> voters = votersOf(copies);
  recovery.data = majorityOf(voters);
  const auto crcs = storedCrcsOf(voters);
  // The bits the voters disagree in where their vote is close: the
  // sector's bytes are one of the combinations of those bits, the majority
  // among them. A byte most copies hold more than twice as often as any
  // other value is taken as voted (noise that differs from copy to copy is
  // outvoted so); a closer vote, such as 2 to 1, is no vote at all.
  std::vector<std::size_t> weak;  // bit index: byte * 8 + (7 - bit)
  const std::vector<std::uint8_t>& majority = recovery.data;
  for (std::size_t i = 0; i < majority.size() && weak.size() <= static_cast<std::size_t>(kMaxWeakBits); ++i) {
    if (voteIsClear(voters, i)) continue;
    std::uint8_t differing = 0;
    for (const SectorCopy* voter : voters) differing |= static_cast<std::uint8_t>(voter->data[i] ^ majority[i]);
    for (int bit = 7; bit >= 0 && differing != 0; --bit) {
      if ((differing >> bit) & 1) weak.push_back(i * 8 + static_cast<std::size_t>(7 - bit));
    }
  }
  Trials trials;
  bool room = true;
  // Every combination is tried or none is: a majority that passes among
  // combinations never tried is no sure sector (three copies each wrong in
  // other bits can vote bytes that pass the CRC and are not the sector's).
  const bool wholeSpace = !crcs.empty() && weak.size() <= static_cast<std::size_t>(kMaxWeakBits) &&
                          (std::size_t{1} << weak.size()) * crcs.size() <= static_cast<std::size_t>(kMaxTrials);
  if (wholeSpace) {
    const unsigned combinations = 1u << weak.size();
    std::vector<std::uint8_t> candidate;
    for (unsigned mask = 0; mask < combinations; ++mask) {
      candidate = majority;
      for (std::size_t b = 0; b < weak.size(); ++b) {
        if ((mask >> b) & 1u) candidate[weak[b] / 8] ^= static_cast<std::uint8_t>(0x80u >> (weak[b] % 8));
      }
      const Recovery::How how = mask == 0 ? Recovery::How::kMajority : Recovery::How::kRecombined;
      for (const auto& [crc, like] : crcs) room = room && trials.tryCandidate(candidate, crc, *like, how, -1);
    }
  }
  // Then each distinct copy the reads taken again gave, against its own CRC,
  // as far as trials are left.
  for (int i : rereadOrder(rereadCopies)) {
    const SectorCopy& copy = rereadCopies[static_cast<std::size_t>(i)];
    room = room && trials.tryCandidate(copy.data, copy.storedDataCrc, copy, Recovery::How::kPll, i);
  }
  recovery.trials = trials.count();
  const auto& passed = trials.passed();
  if (passed.size() == 1) {
    recovery.whole = true;
    recovery.how = passed.front().how;
    recovery.rereadCopy = passed.front().rereadCopy;
    recovery.data = passed.front().data;
  } else if (passed.size() > 1) {
    recovery.ambiguous = true;
  }
  return recovery;
}
