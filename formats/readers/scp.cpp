// SCP, the SuperCard Pro flux image: for each track, the time between flux
// transitions over one or more revolutions from the index.
//
// Header, 16 bytes:
//   0x00  3  "SCP"
//   0x03  1  version; 0x04 disk type
//   0x05  1  revolutions stored per track
//   0x06  1  first track; 0x07 last track (at most 167)
//   0x08  1  flags
//   0x09  1  width of a flux value in bits (0: 16)
//   0x0A  1  heads (0 both, 1 side 0 only, 2 side 1 only)
//   0x0B  1  resolution: a tick is 25 ns x (n + 1)
//   0x0C  4  checksum (not checked: a dump's sectors carry their own CRCs)
// Then a 32-bit offset per track from 0x10 (0: not dumped); track t is
// cylinder t / 2, head t % 2, whichever heads the file holds (a file of one
// side leaves the other side's offsets 0). Older writers numbered a
// one-sided file's tracks by cylinder instead: a file whose heads byte says
// one side yet holds a track at the other side's numbers is read so, track t
// being cylinder t on that side (as Greaseweazle tells the two apart). At
// the offset: "TRK", the track number, then per revolution
// 12 bytes: its duration in ticks, the number of flux values and their
// offset from the track's header. A flux value is 16 bits, big-endian, in
// ticks; 0 adds 65,536 ticks to the value after it.
//
// Writers lay the revolutions out in one of two ways. Cut at the index,
// each revolution's first value runs from its index, and the time from its
// last transition to the next index (its duration less the sum of its
// values, never negative) belongs to the next revolution's first interval.
// Written as one continuous stream (as Greaseweazle does), the interval
// that spans the index goes whole into the next revolution, so a
// revolution's values may sum to more than its duration. A track in which
// any revolution does is read as one stream; else as cut at the index.
//
// Each revolution is turned into cells by the phase-locked loop and decoded;
// each sector is taken from the first revolution in which both its CRCs
// hold, else from the first that read it. A track whose first two
// revolutions read the same sectors, every one cleanly, is taken from them:
// the later ones could only repeat it (firstTurnsAgree). A track that gives no sound ID
// is read again at the other plausible cells and at the cell the file's
// other tracks show, and one left with a sector unclean by a quicker loop
// (decodeFluxTrack).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include "bitstream_disk.h"
#include "d88_image.h"
#include "flux_pll.h"
#include "flux_track_number.h"
#include "mfm_decoder.h"
#include "parallel_work.h"
#include "readers.h"
#include "scp_track.h"
#include "sector_reading.h"
#include "track_listing.h"

namespace {

// What the disk is called, decoded whole or a track at a time.
constexpr char kDiskName[] = "SCP flux image";
constexpr char kSignature[] = "SCP";
constexpr std::size_t kSignatureSize = 3;
constexpr std::size_t kRevolutionsAt = 0x05;
constexpr std::size_t kFirstTrackAt = 0x06;
constexpr std::size_t kLastTrackAt = 0x07;
constexpr std::size_t kCellWidthAt = 0x09;
constexpr std::size_t kHeadsAt = 0x0A;
constexpr unsigned kHeadsSide0 = 1, kHeadsSide1 = 2;
constexpr std::size_t kResolutionAt = 0x0B;
constexpr std::size_t kHeaderSize = 0x10;
constexpr std::size_t kOffsetsAt = 0x10;
constexpr unsigned kMaxTrack = 167;
constexpr std::size_t kTrackHeaderSize = 4;  // "TRK" and the track number
constexpr std::size_t kRevolutionEntrySize = 12;
constexpr std::uint32_t kTickNs = 25;
constexpr std::uint64_t kOverflowTicks = 65536;
// A gap between transitions longer than this is no data either way; the
// cap keeps the loop's arithmetic small.
constexpr std::uint64_t kMaxIntervalNs = std::uint64_t{1} << 40;
// Cells of one revolution: a high-density track has 200,000. And no more
// than the flux values can stand for (MFM spans at most 4 cells between
// transitions, FM here 4), so a file cannot make work out of nothing.
constexpr std::size_t kMaxCellsPerRevolution = std::size_t{1} << 21;
constexpr std::size_t kCellsPerFluxValue = 16;
constexpr std::size_t kSampleIntervals = 4096;
// Intervals are worked out this many at a time before the loop takes them.
constexpr std::size_t kIntervalBlock = 16384;

std::uint32_t readBe16(const std::uint8_t* bytes) { return (std::uint32_t{bytes[0]} << 8) | bytes[1]; }

using Revolution = ScpRevolution;
// One track as the file lays it out: where it goes and its revolutions.
using FluxTrack = ScpFluxTrack;

struct ScpFile {
  unsigned revolutions = 0;
  std::uint32_t tickNs = kTickNs;
  std::vector<FluxTrack> tracks;  // in the file's order, up to any damage
  std::string damage;             // what stopped the reading of the tracks, if anything
};

// Whether a one-sided file numbers its tracks by cylinder (the older
// layout): some track is dumped at a number of the side it does not hold.
// `offsets` holds the offsets of tracks 0 to `last`.
bool consecutiveOneSide(const std::vector<std::uint32_t>& offsets, unsigned heads, unsigned first, unsigned last) {
  if (heads != kHeadsSide0 && heads != kHeadsSide1) return false;
  const unsigned otherSide = heads == kHeadsSide0 ? 1 : 0;
  for (unsigned t = first; t <= last; ++t) {
    if (t % 2 == otherSide && offsets[t] != 0) return true;
  }
  return false;
}

// The `length` bytes of the file at `offset`, good until the next look;
// nullptr when they do not all lie in the file or cannot be read.
using Look = std::function<const std::uint8_t*(std::size_t offset, std::size_t length)>;

// The place of track `t`: cylinder and head by its number, or by cylinder
// on the one head of a file of the older one-sided layout.
void placeOfTrack(unsigned t, unsigned heads, bool consecutive, int& cylinder, int& head) {
  if (consecutive) {
    cylinder = static_cast<int>(t);
    head = heads == kHeadsSide1 ? 1 : 0;
  } else {
    cylinder = static_cast<int>(t / 2);
    head = static_cast<int>(t % 2);
  }
}

// The header and the table of tracks of a file of `size` bytes whose zeros
// at the end start at `zeros` (zeroPaddingFrom), its bytes seen through
// `look`. False, with `problem`, when the header is not one this reader can
// take; a track whose header or flux is broken ends the table there,
// `file.damage` saying why.
bool readScpFile(const Look& look, std::size_t size, std::size_t zeros, ScpFile& file, std::string& problem) {
  if (!headerPresent(size, kHeaderSize, problem)) return false;
  const std::uint8_t* bytes = look(0, kHeaderSize);
  if (bytes == nullptr) {
    problem = "the header cannot be read";
    return false;
  }
  file = ScpFile{};
  file.revolutions = bytes[kRevolutionsAt];
  const unsigned firstTrack = bytes[kFirstTrackAt];
  const unsigned lastTrack = bytes[kLastTrackAt];
  const unsigned cellWidth = bytes[kCellWidthAt];
  const unsigned heads = bytes[kHeadsAt];
  file.tickNs = kTickNs * (std::uint32_t{bytes[kResolutionAt]} + 1);
  if (file.revolutions == 0) {
    problem = "the header says 0 revolutions";
    return false;
  }
  if (firstTrack > lastTrack || lastTrack > kMaxTrack) {
    problem = "the header says tracks " + std::to_string(firstTrack) + " to " + std::to_string(lastTrack);
    return false;
  }
  if (cellWidth != 0 && cellWidth != 16) {
    problem = std::to_string(cellWidth) + "-bit flux values are not supported";
    return false;
  }
  const ByteRange inFile(nullptr, size);  // for the bounds alone
  const std::uint8_t* table = inFile.holds(kOffsetsAt, std::uint64_t{lastTrack} + 1, 4)
                                  ? look(kOffsetsAt, 4 * (std::size_t{lastTrack} + 1))
                                  : nullptr;
  if (table == nullptr) {
    problem = "the track offsets (" + std::to_string(lastTrack + 1) + " at " + std::to_string(kOffsetsAt) +
              ") pass the end of the file";
    return false;
  }
  std::vector<std::uint32_t> offsets(std::size_t{lastTrack} + 1);
  for (std::size_t t = 0; t < offsets.size(); ++t) offsets[t] = readLe32(table + 4 * t);
  const bool consecutive = consecutiveOneSide(offsets, heads, firstTrack, lastTrack);
  // Every value is read once: revolutions that share values (which no dump
  // writes) would let a small file ask for endless work.
  std::uint64_t valuesLeft = size / 2;
  for (unsigned t = firstTrack; t <= lastTrack; ++t) {
    const std::uint32_t at = offsets[t];
    const std::string which = "track " + std::to_string(t);
    if (at == 0) {
      // An offset among the zeros is no "not dumped": the file ends there.
      if (kOffsetsAt + 4 * std::size_t{t} >= zeros) {
        file.damage =
            "the track offsets from " + which + " on are zeros that fill the file from byte " + std::to_string(zeros);
        return true;
      }
      continue;
    }
    const std::size_t headerSize = kTrackHeaderSize + std::size_t{file.revolutions} * kRevolutionEntrySize;
    const std::uint8_t* trackHeader = inFile.holds(at, headerSize) ? look(at, headerSize) : nullptr;
    if (trackHeader == nullptr) {
      file.damage = "the header of " + which + " (at " + std::to_string(at) + ") passes the end of the file";
      return true;
    }
    if (std::memcmp(trackHeader, "TRK", 3) != 0 || trackHeader[3] != t) {
      file.damage = "the header of " + which + " (at " + std::to_string(at) + ") is not that track's";
      return true;
    }
    FluxTrack track;
    placeOfTrack(t, heads, consecutive, track.cylinder, track.head);
    std::uint64_t trackValues = 0;
    for (unsigned r = 0; r < file.revolutions; ++r) {
      const std::uint8_t* entry = trackHeader + kTrackHeaderSize + r * kRevolutionEntrySize;
      const std::size_t values = readLe32(entry + 4);
      const std::uint64_t from = std::uint64_t{at} + readLe32(entry + 8);
      const std::string revolution = "revolution " + std::to_string(r + 1) + " of " + which;
      if (!inFile.holds(from, values, 2)) {
        file.damage = revolution + " (" + std::to_string(values) + " values at " + std::to_string(from) +
                      ") passes the end of the file";
        return true;
      }
      if (values > valuesLeft - std::min(valuesLeft, trackValues)) {
        file.damage = "the revolutions of " + which + " and those before it claim more flux values than the file holds";
        return true;
      }
      if (runsIntoZeros(static_cast<std::size_t>(from), 2 * values, zeros, "the flux of " + revolution, file.damage)) {
        return true;
      }
      trackValues += values;
      // An entry of no duration and no flux is no revolution: a track read
      // fewer times than the file's count.
      if (values == 0 && readLe32(entry) == 0) continue;
      track.revolutions.push_back({readLe32(entry), values, static_cast<std::size_t>(from)});
    }
    valuesLeft -= trackValues;
    if (!track.revolutions.empty()) file.tracks.push_back(std::move(track));
  }
  return true;
}

// The ticks `count` flux values at `value` add up to, each 0 standing for
// kOverflowTicks. At most 2^32 values of 2^16 ticks: no wrap in 64 bits.
std::uint64_t sumOfTicks(const std::uint8_t* value, std::size_t count) {
  // High and low bytes summed apart and the zeros counted, in 32-bit sums of
  // at most 2^16 values each (below 2^24): a loop without a branch or a
  // carried dependence, which the compiler spreads over vector lanes.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::uint64_t total = 0;
  for (std::size_t from = 0; from < count; from += kChunk) {
    const std::size_t n = std::min(kChunk, count - from);
    const std::uint8_t* chunk = value + 2 * from;
    std::uint32_t high = 0, low = 0, zeros = 0;
    for (std::size_t v = 0; v < n; ++v) {
      const std::uint32_t h = chunk[2 * v], l = chunk[2 * v + 1];
      high += h;
      low += l;
      zeros += static_cast<std::uint32_t>((h | l) == 0);
    }
    total += (std::uint64_t{high} << 8) + low + std::uint64_t{zeros} * kOverflowTicks;
  }
  return total;
}

// Whether the track was written as one continuous stream: some revolution's
// values sum to more than its duration. Told by the track's own
// revolutions, which are read for its cells anyway: a cut of a few tracks
// reads no other track's flux for it.
bool continuousStream(const std::uint8_t* bytes, const FluxTrack& track) {
  return std::any_of(track.revolutions.begin(), track.revolutions.end(), [bytes](const Revolution& revolution) {
    return sumOfTicks(bytes + revolution.at, revolution.values) > revolution.duration;
  });
}

// Whether two places in laps of different lengths are the same angle round
// the disk, within 1/64 of a turn. Places and laps are below 2^21: the
// products fit.
bool sameAngle(std::size_t a, std::size_t lapA, std::size_t b, std::size_t lapB) {
  const std::uint64_t x = std::uint64_t{a} * lapB;
  const std::uint64_t y = std::uint64_t{b} * lapA;
  const std::uint64_t turn = std::uint64_t{lapA} * lapB;
  const std::uint64_t diff = x > y ? x - y : y - x;
  return std::min(diff, turn - std::min(diff, turn)) < turn / 64;
}

struct Chosen {
  DecodedSector sector;
  std::size_t place, lap;  // where its ID passed, in the revolution it came from
};

// Intervals spread over the first revolution, which the loop's starting
// cells are told from (candidateCellsNs, estimateCellNs): the loop starts
// at the drive's mean speed, not at one end of its drift.
std::vector<std::uint32_t> revolutionSample(const std::uint8_t* bytes, const Revolution& first, std::uint32_t tickNs) {
  std::vector<std::uint32_t> sample;
  const std::size_t stride = first.values / kSampleIntervals + 1;
  for (std::size_t v = 0; v < first.values; v += stride) {
    const std::uint32_t value = readBe16(bytes + first.at + 2 * v);
    if (value != 0) sample.push_back(value * tickNs);  // below 2^16 x 6,400
  }
  return sample;
}

// The cells of the first `turns` revolutions (or of all, when there are no
// more), one loop over them as the drive read them one after another: the
// cells of the first ones are the same however many follow. `starts` gets
// where each begins in the cells (its index), and one more entry, the end.
//
// A revolution's cells run from its index to the next, not from its first
// transition to its last: a turn that goes silent before the index (a
// stretch never written, a weak drive) would else be that much shorter than
// the others, its sectors placed at other angles round the track and kept
// beside theirs as sectors of their own. The cells of a silence the flux
// ends in are added as empty ones.
std::vector<std::uint8_t> fluxCells(const std::uint8_t* bytes, const FluxTrack& track, std::uint32_t tickNs,
                                    bool continuous, std::uint32_t cellNs, const FluxPllSettings& settings,
                                    std::size_t turns, std::vector<std::size_t>& starts, int& withFlux) {
  withFlux = 0;
  std::vector<std::uint8_t> cells;
  starts.clear();
  FluxPll pll(cellNs, cells, settings);
  std::vector<std::uint64_t> intervals(kIntervalBlock);
  std::uint64_t carried = 0;
  // In one stream, how far the index lies past the transition the
  // revolution's values start from (the first revolution's is not known:
  // taken as none).
  std::uint64_t indexPastNs = 0;
  std::size_t indexCell = 0;  // where the revolution's index falls in the cells
  std::uint64_t values = 0;
  for (const auto& revolution : track.revolutions) values += revolution.values;
  std::size_t silenceLeft = static_cast<std::size_t>(
      std::min<std::uint64_t>(values * kCellsPerFluxValue + kMaxCellsPerRevolution, std::size_t{1} << 30));
  const std::size_t count = std::min(turns, track.revolutions.size());
  for (std::size_t r = 0; r < count; ++r) {
    const Revolution& revolution = track.revolutions[r];
    starts.push_back(std::max(indexCell, starts.empty() ? 0 : starts.back()));
    // In 64 bits: a count of values times 16 may not fit a 32-bit size_t.
    const std::size_t limit =
        pll.cellCount() + static_cast<std::size_t>(std::min<std::uint64_t>(
                              kMaxCellsPerRevolution, std::uint64_t{revolution.values} * kCellsPerFluxValue + 64));
    // The intervals a block at a time, then the loop over them: each loop
    // is tight, and the block is bounded whatever the file says.
    std::uint64_t ticks = carried;
    std::uint64_t sum = 0;  // at most 2^32 values of 2^16 ticks: no wrap
    bool running = true;    // until the cell limit: the rest is gap, let go
    bool flux = false;      // a transition came
    const std::uint8_t* value = bytes + revolution.at;
    const std::uint8_t* const end = value + 2 * revolution.values;
    while (value != end) {
      std::size_t transitions = 0;
      for (; value != end && transitions < kIntervalBlock; value += 2) {
        const std::uint32_t ticksOf = readBe16(value);
        const std::uint64_t add = ticksOf == 0 ? kOverflowTicks : ticksOf;
        ticks += add;
        sum += add;
        if (ticksOf == 0) continue;
        intervals[transitions++] = std::min(ticks * tickNs, kMaxIntervalNs);
        ticks = 0;
      }
      if (running) running = pll.runIntervals(intervals.data(), transitions, limit) == transitions;
      flux = flux || transitions > 0;
    }
    withFlux += flux ? 1 : 0;
    // Cut at the index, the time from the last transition to the index is
    // the start of the next revolution's first interval; in one stream that
    // interval holds it already.
    const std::uint64_t durationNs = std::uint64_t{revolution.duration} * tickNs;
    const std::uint64_t sumNs = std::min(sum, std::uint64_t{1} << 40) * tickNs;  // below 2^53
    carried = !continuous && revolution.duration > sum ? revolution.duration - sum : 0;
    const std::uint64_t toIndexNs = continuous ? (indexPastNs + durationNs > sumNs ? indexPastNs + durationNs - sumNs : 0)
                                               : carried * tickNs;
    if (continuous) indexPastNs = toIndexNs;
    // A silence of no more cells than a turn holds, and all the silences of
    // the track no more than a turn beside what its flux could fill: a
    // duration alone makes little work.
    const std::size_t silence = pll.cellsIn(toIndexNs, std::min(kMaxCellsPerRevolution, silenceLeft));
    silenceLeft -= silence;
    indexCell = pll.cellCount() + silence;
  }
  starts.push_back(std::max(indexCell, starts.back()));
  pll.finish();
  // The silence after the last transition, as empty cells.
  const std::size_t end = starts.back();
  if (cells.size() < (end + 7) / 8) cells.resize((end + 7) / 8, 0);
  return cells;
}

// Every revolution's sectors, in `copies` (revolution order), and for each
// place round the track the first copy there whose CRCs hold, else the
// first there.
void sectorsOfRevolutions(const std::vector<std::uint8_t>& cells, const std::vector<std::size_t>& starts,
                          std::vector<Chosen>& chosen, std::vector<DecodedSector>& copies) {
  const std::size_t cellCount = starts.back();
  std::vector<std::size_t> places;
  for (std::size_t r = 0; r + 1 < starts.size(); ++r) {
    const std::size_t lap = starts[r + 1] - starts[r];
    std::vector<DecodedSector> sectors = decodeTrackCells(cells.data(), starts[r], cellCount - starts[r], lap, &places);
    for (std::size_t s = 0; s < sectors.size(); ++s) {
      sectors[s].revolution = static_cast<int>(r);
      copies.push_back(sectors[s]);
      auto same = std::find_if(chosen.begin(), chosen.end(),
                               [&](const Chosen& c) { return sameAngle(c.place, c.lap, places[s], lap); });
      if (same == chosen.end()) {
        chosen.push_back({std::move(sectors[s]), places[s], lap});
      } else if (same->sector.status != kStatusNormal && sectors[s].status == kStatusNormal) {
        *same = {std::move(sectors[s]), places[s], lap};
      }
    }
  }
  // In the order the track holds them from the index.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) {
    return std::uint64_t{a.place} * b.lap < std::uint64_t{b.place} * a.lap;
  });
}

// The chosen sectors as the track, with its notes: the tally where it tells
// of read errors, and which sectors a later revolution gave.
DecodedTrack trackOfChosen(const FluxTrack& flux, int withFlux, std::vector<Chosen>& chosen,
                           std::vector<DecodedSector>& copies) {
  DecodedTrack track;
  track.cylinder = flux.cylinder;
  track.head = flux.head;
  std::vector<const DecodedSector*> all;
  for (const auto& c : chosen) all.push_back(&c.sector);
  const std::vector<bool> misread = misreadIds(all);
  std::string later;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (misread[i]) continue;
    Chosen& c = chosen[i];
    if (c.sector.revolution != 0) {
      later += (later.empty() ? "" : ", ") + std::string("R") + std::to_string(c.sector.r) + " from revolution " +
               std::to_string(c.sector.revolution + 1);
    }
    track.sectors.push_back(std::move(c.sector));
  }
  if (!track.sectors.empty()) {
    noteTally(track);
  } else if (withFlux > 0) {
    // Flux with no sector ID in it is said, not left out without a word:
    // an unformatted track, or one this decoder cannot read.
    track.notes.push_back("flux in " + std::to_string(withFlux) + (withFlux == 1 ? " revolution" : " revolutions") +
                          ", no sector ID");
  }
  if (!later.empty()) track.notes.push_back(later);
  track.revolutionCopies = std::move(copies);
  return track;
}

// How many of a track's sectors read cleanly.
std::size_t cleanSectors(const DecodedTrack& track) {
  return static_cast<std::size_t>(std::count_if(track.sectors.begin(), track.sectors.end(),
                                                [](const DecodedSector& s) { return s.status == kStatusNormal; }));
}

// The loop tried beside the usual one on a track it leaves a sector
// unclean on: its period follows the timing errors eight times as fast
// (2^-2 of each cell's error instead of 2^-5) and its clock keeps only a
// sixteenth of each transition's error, as a plain loop does, so that it
// holds through a drive whose speed wanders from one transition to the
// next; the usual loop, steadier, keeps a track of jitter, displaced and
// dropped transitions.
constexpr unsigned kQuickFrequencyShift = 2;
constexpr unsigned kQuickPhaseShift = 4;

// The cell most of the file's tracks show (the median of their estimates),
// for a track whose own flux shows none that reads: worked out when a track
// first asks, once for all (the same answer whichever thread works it out).
class DiskCell {
 public:
  // `estimate` gives a track's own cell (estimateCellNs of its first revolution).
  DiskCell(std::function<std::uint32_t(const FluxTrack&)> estimate, std::vector<FluxTrack> tracks)
      : estimate_(std::move(estimate)), tracks_(std::move(tracks)) {}
  // A disk whose tracks are not in one buffer: `known` works the cell out.
  explicit DiskCell(std::function<std::uint32_t()> known) : known_(std::move(known)) {}
  std::uint32_t ns() const {
    if (known_) return known_();
    std::uint32_t known = ns_.load(std::memory_order_relaxed);
    if (known != 0) return known;
    std::vector<std::uint32_t> estimates;
    for (const FluxTrack& track : tracks_) estimates.push_back(estimate_(track));
    std::sort(estimates.begin(), estimates.end());
    known = estimates.empty() ? 0 : estimates[estimates.size() / 2];
    ns_.store(known, std::memory_order_relaxed);
    return known;
  }

 private:
  std::function<std::uint32_t(const FluxTrack&)> estimate_;
  std::vector<FluxTrack> tracks_;
  std::function<std::uint32_t()> known_;
  mutable std::atomic<std::uint32_t> ns_{0};
};

DecodedTrack decodeFluxTrackAt(const std::uint8_t* bytes, const FluxTrack& flux, std::uint32_t tickNs,
                               bool continuous, const FluxPllSettings& settings, const DiskCell& diskCell,
                               std::uint32_t& cellNs);

// The sectors of one track, laid out as `continuous` says, from all its
// revolutions, the loop following `settings` from the cell the flux
// suggests, which `cellNs` gets. With the usual settings, a track left with
// a sector unclean is read again by the quicker loop, and the reading with
// more clean sectors kept (the usual one on a tie).
DecodedTrack decodeFluxTrackLaidOut(const std::uint8_t* bytes, const FluxTrack& flux, std::uint32_t tickNs,
                                    bool continuous, const FluxPllSettings& settings, const DiskCell& diskCell,
                                    std::uint32_t& cellNs) {
  DecodedTrack track = decodeFluxTrackAt(bytes, flux, tickNs, continuous, settings, diskCell, cellNs);
  const FluxPllSettings usual;
  const bool usualSettings = settings.frequencyShift == usual.frequencyShift &&
                             settings.phaseShift == usual.phaseShift &&
                             settings.cellOffsetPermille == usual.cellOffsetPermille;
  if (!usualSettings || track.sectors.empty() || cleanSectors(track) == track.sectors.size()) return track;
  FluxPllSettings quick = settings;
  quick.frequencyShift = kQuickFrequencyShift;
  quick.phaseShift = kQuickPhaseShift;
  std::uint32_t quickCellNs = 0;
  DecodedTrack quicker = decodeFluxTrackAt(bytes, flux, tickNs, continuous, quick, diskCell, quickCellNs);
  if (cleanSectors(quicker) <= cleanSectors(track)) return track;
  cellNs = quickCellNs;
  return quicker;
}

// decodeFluxTrackLaidOut, the track laid out as its revolutions tell
// (continuousStream).
DecodedTrack decodeFluxTrack(const std::uint8_t* bytes, const FluxTrack& flux, std::uint32_t tickNs,
                             const FluxPllSettings& settings, const DiskCell& diskCell, std::uint32_t& cellNs) {
  return decodeFluxTrackLaidOut(bytes, flux, tickNs, continuousStream(bytes, flux), settings, diskCell, cellNs);
}

// Whether the first two revolutions (the `copies` of a reading of them,
// `chosen` from them, in order round the track) read the same sectors,
// every one cleanly, and leave no room for one they both missed whole: a
// sector at each place the first read, none elsewhere, no CRC failing, and
// no gap between one sector and the next (round the index too) as long as
// two of the shortest. The later revolutions could then give nothing the
// first does not.
bool firstTurnsAgree(const std::vector<Chosen>& chosen, const std::vector<DecodedSector>& copies) {
  const auto inTurn = [&copies](int r) {
    return static_cast<std::size_t>(
        std::count_if(copies.begin(), copies.end(), [r](const DecodedSector& s) { return s.revolution == r; }));
  };
  const std::size_t first = inTurn(0);
  if (first == 0 || inTurn(1) != first || chosen.size() != first) return false;
  if (!std::all_of(copies.begin(), copies.end(), [](const DecodedSector& s) { return s.status == kStatusNormal; })) {
    return false;
  }
  // Every one chosen from the first revolution: one lap, places below it.
  const std::size_t lap = chosen.front().lap;
  std::size_t shortest = lap, longest = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const std::size_t from = chosen[i].place;
    const std::size_t to = i + 1 < chosen.size() ? chosen[i + 1].place : chosen.front().place + lap;
    const std::size_t gap = to - from;
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
  }
  return chosen.size() == 1 || longest < 2 * std::uint64_t{shortest};
}

// How many of a reading's copies have a sound ID.
std::size_t soundIds(const std::vector<DecodedSector>& copies) {
  return static_cast<std::size_t>(std::count_if(copies.begin(), copies.end(),
                                                [](const DecodedSector& s) { return s.status != kStatusIdCrcError; }));
}

// The same at one loop's settings. Where no revolution gives a sound ID at
// the cell the flux suggests (noise that outnumbers the data, a weak track
// whose strongest band is another span), the other plausible cells are
// tried, then the cell the disk's other tracks show, and the one that reads
// the most sound IDs is kept (the first of as many). At the estimate, the
// first two revolutions are read first, and the rest only where they do
// not agree (firstTurnsAgree): the first revolution's sectors are decoded
// from the cells of both, as when all are read, so that a field across the
// index reads on into the second.
DecodedTrack decodeFluxTrackAt(const std::uint8_t* bytes, const FluxTrack& flux, std::uint32_t tickNs,
                               bool continuous, const FluxPllSettings& settings, const DiskCell& diskCell,
                               std::uint32_t& cellNs) {
  const std::vector<std::uint32_t> sample = revolutionSample(bytes, flux.revolutions.front(), tickNs);
  constexpr std::size_t kFirstTurns = 2;
  if (!settings.everyRevolution && flux.revolutions.size() > kFirstTurns) {
    // The estimate alone (the first candidate): the others are for a track
    // it reads no ID on.
    const std::uint32_t estimate = estimateCellNs(sample);
    std::vector<std::size_t> starts;
    int withFlux = 0;
    const std::vector<std::uint8_t> cells =
        fluxCells(bytes, flux, tickNs, continuous, estimate, settings, kFirstTurns, starts, withFlux);
    std::vector<Chosen> chosen;
    std::vector<DecodedSector> copies;
    sectorsOfRevolutions(cells, starts, chosen, copies);
    if (firstTurnsAgree(chosen, copies)) {
      cellNs = estimate;
      return trackOfChosen(flux, withFlux, chosen, copies);
    }
  }
  std::vector<std::uint32_t> candidates = candidateCellsNs(sample);
  DecodedTrack track;
  std::size_t best = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::vector<std::size_t> starts;
    int withFlux = 0;
    const std::vector<std::uint8_t> cells = fluxCells(bytes, flux, tickNs, continuous, candidates[i], settings,
                                                      flux.revolutions.size(), starts, withFlux);
    std::vector<Chosen> chosen;
    std::vector<DecodedSector> copies;
    sectorsOfRevolutions(cells, starts, chosen, copies);
    const std::size_t sound = soundIds(copies);
    if (i == 0 || sound > best) {
      track = trackOfChosen(flux, withFlux, chosen, copies);
      cellNs = candidates[i];
      best = sound;
    }
    // The estimate that reads an ID is the cell; past it, every other.
    if (i == 0 && sound > 0) break;
    if (i + 1 == candidates.size()) {
      const std::uint32_t disk = diskCell.ns();
      const bool tried = std::any_of(candidates.begin(), candidates.end(), [disk](std::uint32_t c) {
        return (disk > c ? disk - c : c - disk) * 100 < std::uint64_t{c} * 4;
      });
      if (disk != 0 && !tried) candidates.push_back(disk);
    }
  }
  return track;
}

std::string formatOf(const ScpFile& file) {
  return "SCP, " + std::to_string(file.revolutions) + (file.revolutions == 1 ? " revolution" : " revolutions");
}

// A file held whole, looked at in place.
Look lookInto(const std::uint8_t* bytes, std::size_t size) {
  return [range = ByteRange(bytes, size)](std::size_t offset, std::size_t length) { return range.at(offset, length); };
}

// A track's own cell in a file held whole.
std::function<std::uint32_t(const FluxTrack&)> cellIn(const std::uint8_t* bytes, std::uint32_t tickNs) {
  return [bytes, tickNs](const FluxTrack& track) {
    return estimateCellNs(revolutionSample(bytes, track.revolutions.front(), tickNs));
  };
}

// A file read as it is asked for, into memory of the asker's own: a part is
// read whole when it is asked for, and what is decoded from it is what was
// read then, however the file changes after.
class FileAsAsked {
 public:
  explicit FileAsAsked(FileReadAt read) : read_(std::move(read)) {}

  // The `length` bytes at `offset` into `into`; false when not all of them
  // could be read.
  bool copy(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& into) {
    into.resize(length);
    return readAll(offset, into.data(), length);
  }

  // The flux of the first `turns` revolutions of `track` into `into`, one
  // after another; `placed` gets the track with its revolutions there. False
  // when not all of it could be read.
  bool copyFlux(const FluxTrack& track, std::size_t turns, std::vector<std::uint8_t>& into, FluxTrack& placed) {
    placed = track;
    placed.revolutions.resize(std::min(turns, track.revolutions.size()));
    std::size_t total = 0;  // the file's values are counted once: no more than its size
    for (const Revolution& revolution : placed.revolutions) total += 2 * revolution.values;
    into.resize(total);
    std::size_t at = 0;
    for (Revolution& revolution : placed.revolutions) {
      if (!readAll(revolution.at, into.data() + at, 2 * revolution.values)) return false;
      revolution.at = at;
      at += 2 * revolution.values;
    }
    return true;
  }

 private:
  bool readAll(std::uint64_t offset, std::uint8_t* into, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
      const std::size_t n = read_(offset + got, into + got, length - got);
      if (n == 0) return false;
      got += n;
    }
    return true;
  }

  FileReadAt read_;
};

// Where the zeros that end a file of `size` bytes start, as zeroPaddingFrom
// tells, read from its end back a block at a time; false when a read fails.
bool zeroPaddingOf(FileAsAsked& file, std::size_t size, std::size_t& zeros) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  std::vector<std::uint8_t> block;
  std::size_t from = size;
  while (from > 0) {
    const std::size_t length = std::min(kBlock, from);
    if (!file.copy(from - length, length, block)) return false;
    std::size_t nonzero = length;
    while (nonzero > 0 && block[nonzero - 1] == 0) --nonzero;
    const std::size_t zerosIn = length - nonzero;
    from -= zerosIn;
    if (zerosIn < length) break;
  }
  zeros = size - from >= kMinZeroPadding ? from : size;
  return true;
}

// The listing of `file`'s tracks, each decoded by `decode`.
void listFluxTracks(const ScpFile& file,
                    const std::function<DecodedTrack(const FluxTrack&, const FluxPllSettings&)>& decode,
                    TrackListing& listing) {
  for (const auto& flux : file.tracks) {
    ListedTrack listed;
    listed.cylinder = flux.cylinder;
    listed.head = flux.head;
    listed.decodeWith = [decode, flux](const FluxPllSettings& settings) { return decode(flux, settings); };
    listed.decode = [decodeWith = listed.decodeWith] { return decodeWith(FluxPllSettings{}); };
    listing.tracks.push_back(std::move(listed));
  }
}

}  // namespace

std::uint32_t scpTrackCellEstimateNs(const std::uint8_t* bytes, const ScpFluxTrack& track, std::uint32_t tickNs) {
  return estimateCellNs(revolutionSample(bytes, track.revolutions.front(), tickNs));
}

DecodedTrack decodeScpTrack(const std::uint8_t* bytes, const ScpFluxTrack& track, std::uint32_t tickNs,
                            bool continuous, const FluxPllSettings& settings,
                            const std::function<std::uint32_t()>& diskCellNs, std::uint32_t& cellNs) {
  return decodeFluxTrackLaidOut(bytes, track, tickNs, continuous, settings, DiskCell(diskCellNs), cellNs);
}

ClaimEvidence claimsScp(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  return prefixSize >= kSignatureSize && std::memcmp(prefix, kSignature, kSignatureSize) == 0 ? kSignatureFound
                                                                                              : kNoClaim;
}

bool decodeScp(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  return decodeScpWithPll(bytes, size, FluxPllSettings{}, disk, problem);
}

bool decodeScpWithPll(const std::uint8_t* bytes, std::size_t size, const FluxPllSettings& settings, DecodedDisk& disk,
                      std::string& problem, int onlyTrack) {
  ScpFile file;
  if (!readScpFile(lookInto(bytes, size), size, zeroPaddingFrom(bytes, size), file, problem)) return false;
  disk = DecodedDisk{};
  disk.name = kDiskName;
  disk.format = formatOf(file);
  std::vector<const FluxTrack*> wanted;
  for (const auto& flux : file.tracks) {
    if (onlyTrack < 0 || fluxTrackNumber(flux.cylinder, flux.head) == onlyTrack) wanted.push_back(&flux);
  }
  // Each track into its own place, all at once; then in file order, as one
  // after another.
  std::vector<DecodedTrack> decoded(wanted.size());
  std::vector<std::uint32_t> cells(wanted.size(), 0);
  const DiskCell diskCell(cellIn(bytes, file.tickNs), file.tracks);
  runInParallel(wanted.size(), [&](std::size_t i) {
    decoded[i] = decodeFluxTrack(bytes, *wanted[i], file.tickNs, settings, diskCell, cells[i]);
  });
  unsigned bitRate = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    disk.tracks.push_back(std::move(decoded[i]));
    if (bitRate == 0 && !disk.tracks.back().sectors.empty()) bitRate = standardBitRateKbps(cells[i]);
  }
  if (!file.damage.empty()) {
    endAtDamage(disk, bitRate == 0 ? 250 : bitRate, file.damage, problem, nullptr);
  } else if (!placeBitstreamTracks(disk, bitRate == 0 ? 250 : bitRate, problem, nullptr)) {
    return false;
  }
  return file.damage.empty();
}

bool listScp(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem) {
  listing = TrackListing{};
  ScpFile file;
  if (!readScpFile(lookInto(bytes, size), size, zeroPaddingFrom(bytes, size), file, problem)) return false;
  if (!file.damage.empty()) {
    problem = file.damage;
    return false;
  }
  listing.name = kDiskName;
  const auto diskCell = std::make_shared<const DiskCell>(cellIn(bytes, file.tickNs), file.tracks);
  listFluxTracks(
      file,
      [bytes, tickNs = file.tickNs, diskCell](const FluxTrack& flux, const FluxPllSettings& settings) {
        std::uint32_t cellNs = 0;
        return decodeFluxTrack(bytes, flux, tickNs, settings, *diskCell, cellNs);
      },
      listing);
  return true;
}

bool listScpAsAsked(const FileReadAt& read, std::size_t size, TrackListing& listing, std::string& problem) {
  listing = TrackListing{};
  const auto source = std::make_shared<FileAsAsked>(read);
  std::size_t zeros = size;
  if (!zeroPaddingOf(*source, size, zeros)) {
    problem = "the end of the file cannot be read";
    return false;
  }
  std::vector<std::uint8_t> seen;
  const Look look = [&source, &seen](std::size_t offset, std::size_t length) -> const std::uint8_t* {
    return source->copy(offset, length, seen) ? seen.data() : nullptr;
  };
  ScpFile file;
  if (!readScpFile(look, size, zeros, file, problem)) return false;
  if (!file.damage.empty()) {
    problem = file.damage;
    return false;
  }
  listing.name = kDiskName;
  const std::uint32_t tickNs = file.tickNs;
  // A track none of whose own cells reads asks for every track's first
  // revolution, read then.
  const auto diskCell = std::make_shared<const DiskCell>(
      [source, tickNs](const FluxTrack& track) -> std::uint32_t {
        std::vector<std::uint8_t> flux;
        FluxTrack placed;
        if (!source->copyFlux(track, 1, flux, placed)) return 0;
        return estimateCellNs(revolutionSample(flux.data(), placed.revolutions.front(), tickNs));
      },
      file.tracks);
  listFluxTracks(
      file,
      [source, tickNs, diskCell](const FluxTrack& flux, const FluxPllSettings& settings) {
        std::vector<std::uint8_t> bytes;
        FluxTrack placed;
        if (!source->copyFlux(flux, flux.revolutions.size(), bytes, placed)) {
          // Shorter than it was, or a read failed: the track is missing.
          DecodedTrack track;
          track.cylinder = flux.cylinder;
          track.head = flux.head;
          track.notes.push_back("its flux could not be read");
          return track;
        }
        std::uint32_t cellNs = 0;
        return decodeFluxTrack(bytes.data(), placed, tickNs, settings, *diskCell, cellNs);
      },
      listing);
  return true;
}
