#include "mfm_decoder.h"

#include <algorithm>

#include "crc16.h"
#include "d88_image.h"

namespace {

constexpr std::size_t kMfmCellsPerByte = 16;
constexpr std::size_t kFmCellsPerByte = 32;  // FM cells last two cells each
constexpr std::size_t kIdFieldBytes = 4;
constexpr std::size_t kCrcBytes = 2;
// Three A1 syncs, as the 48 cells the shift register holds.
constexpr std::uint64_t kMfmSyncRun = 0x448944894489ull;
constexpr std::size_t kMfmSyncRunCells = 48;
constexpr std::size_t kMinCells = 64;

// A 16-cell FM pattern (clock and data interleaved) as the 32 cells it
// takes at twice its rate: each FM cell is followed by an empty one.
constexpr std::uint32_t widenFmCells(std::uint16_t cells) {
  std::uint32_t wide = 0;
  for (int bit = 15; bit >= 0; --bit) wide = (wide << 2) | (static_cast<std::uint32_t>((cells >> bit) & 1u) << 1);
  return wide;
}

// The 16 cells of a data byte written with the given clock byte.
constexpr std::uint16_t fmCells(std::uint8_t clock, std::uint8_t data) {
  std::uint16_t cells = 0;
  for (int bit = 7; bit >= 0; --bit) {
    cells = static_cast<std::uint16_t>((cells << 2) | (((clock >> bit) & 1u) << 1) | ((data >> bit) & 1u));
  }
  return cells;
}

constexpr std::uint32_t kFmIdMarkCells = widenFmCells(fmCells(kFmMarkClock, kIdAddressMark));
constexpr std::uint32_t kFmDataMarkCells = widenFmCells(fmCells(kFmMarkClock, kDataAddressMark));
constexpr std::uint32_t kFmDeletedMarkCells = widenFmCells(fmCells(kFmMarkClock, kDeletedDataAddressMark));

// The data bits of 8 MFM cells (clock, data, clock, data, ...): 4 bits.
struct DataCells {
  std::uint8_t bits[256];
  constexpr DataCells() : bits() {
    for (int cells = 0; cells < 256; ++cells) {
      bits[cells] =
          static_cast<std::uint8_t>(((cells >> 3) & 8) | ((cells >> 2) & 4) | ((cells >> 1) & 2) | (cells & 1));
    }
  }
};
constexpr DataCells kDataCells;

// Which bit offsets k (as a mask) a 64-bit window starting at a byte could
// hold a mark at, from its second and third bytes alone: the bytes a
// three-A1 sync (MFM) or an FM mark at offset k puts there. A cheap test
// that lets nearly every byte of a track go by.
class MarkFilter {
 public:
  MarkFilter() : offsets_(65536, 0), seconds_() {
    for (int k = 0; k < 8; ++k) {
      // Cells 8 - k to 24 - k of each pattern, from its first.
      add(static_cast<std::uint32_t>(kMfmSyncRun >> (48 - 24 + k)) & 0xFFFF, k);
      for (std::uint32_t fm : {kFmIdMarkCells, kFmDataMarkCells, kFmDeletedMarkCells})
        add((fm >> (32 - 24 + k)) & 0xFFFF, k);
    }
  }
  std::uint8_t offsets(std::uint8_t second, std::uint8_t third) const {
    // The second byte alone first: a table that stays in the nearest cache.
    if (!seconds_[second]) return 0;
    return offsets_[(static_cast<std::size_t>(second) << 8) | third];
  }

 private:
  void add(std::uint32_t pair, int k) {
    offsets_[pair] = static_cast<std::uint8_t>(offsets_[pair] | (1 << k));
    seconds_[pair >> 8] = true;
  }
  std::vector<std::uint8_t> offsets_;
  bool seconds_[256];
};

const MarkFilter& markFilter() {
  static const MarkFilter filter;
  return filter;
}

// The cells of one lap and what follows it: position p < count is cell
// first + p; further on, the lap's own cells again (first + (p - count) %
// lap), as when the track is read round and round.
class TrackLoop {
 public:
  TrackLoop(const std::uint8_t* cells, std::size_t first, std::size_t count, std::size_t lap)
      : cells_(cells), first_(first), count_(count), lap_(lap) {}

  std::size_t lap() const { return lap_; }
  std::size_t first() const { return first_; }
  std::size_t count() const { return count_; }
  const std::uint8_t* raw() const { return cells_; }

  std::size_t place(std::size_t position) const { return position < count_ ? position : (position - count_) % lap_; }

  unsigned cell(std::size_t position) const {
    const std::size_t i = first_ + place(position);
    return (cells_[i >> 3] >> (7 - (i & 7))) & 1u;
  }

  // The 32 cells from `position`, the first in the top bit.
  std::uint32_t cells32(std::size_t position) const {
    const std::size_t p = place(position);
    // Fast path while all five bytes the window may touch hold cells in
    // range (the caller's buffer holds first + count cells).
    if (count_ - p >= 40) {
      const std::size_t i = first_ + p;
      std::uint64_t window = 0;
      for (std::size_t k = 0; k < 5; ++k) window = (window << 8) | cells_[(i >> 3) + k];
      return static_cast<std::uint32_t>(window >> (8 - (i & 7)));
    }
    std::uint32_t window = 0;
    for (std::size_t k = 0; k < 32; ++k) window = (window << 1) | cell(p + k);
    return window;
  }

  // The data byte whose cells start at `position`.
  std::uint8_t byteAt(std::size_t position, bool fm) const {
    const std::uint32_t window = cells32(position);
    unsigned byte = 0;
    if (fm) {
      // FM cell pairs (clock, data), each cell two wide: data at 2, 6, ...
      for (int bit = 0; bit < 8; ++bit) byte = (byte << 1) | ((window >> (29 - 4 * bit)) & 1u);
    } else {
      byte = (kDataCells.bits[window >> 24] << 4) | kDataCells.bits[(window >> 16) & 0xFF];
    }
    return static_cast<std::uint8_t>(byte);
  }

 private:
  const std::uint8_t* cells_;
  std::size_t first_;
  std::size_t count_;
  std::size_t lap_;
};

struct Mark {
  std::size_t start;  // first cell of the sync (MFM) or the mark (FM), < count
  std::size_t body;   // first cell after the mark byte, may pass count
  std::uint8_t mark;
  bool fm;
};

std::size_t cellsPerByte(bool fm) { return fm ? kFmCellsPerByte : kMfmCellsPerByte; }

// CRC of a field: the sync and mark, then `length` bytes and the two CRC
// bytes from `body`; 0 when the field is sound. Bytes go to `out` when given.
std::uint16_t readField(const TrackLoop& loop, const Mark& mark, std::size_t length, std::vector<std::uint8_t>& out,
                        std::uint16_t* stored = nullptr) {
  std::uint16_t crc = kCrc16Initial;
  if (!mark.fm) {
    for (int i = 0; i < kMfmSyncBytes; ++i) crc = crc16CcittUpdate(crc, kMfmSyncByte);
  }
  crc = crc16CcittUpdate(crc, mark.mark);
  const std::size_t step = cellsPerByte(mark.fm);
  out.resize(length + kCrcBytes);
  const std::size_t cells = (length + kCrcBytes) * step;
  std::size_t i = 0;
  if (!mark.fm && mark.body < loop.count() && cells + 64 <= loop.count() - mark.body) {
    // The field lies in the cells given, with room for a 64-cell load at
    // its end: no wrap to look out for.
    const std::uint8_t* raw = loop.raw();
    for (std::size_t at = loop.first() + mark.body; i < length + kCrcBytes; ++i, at += kMfmCellsPerByte) {
      const std::uint8_t* from = raw + (at >> 3);
      const std::uint32_t window =
          (static_cast<std::uint32_t>(from[0]) << 16) | (static_cast<std::uint32_t>(from[1]) << 8) | from[2];
      const std::uint32_t cells16 = (window >> (8 - (at & 7))) & 0xFFFF;
      out[i] = static_cast<std::uint8_t>((kDataCells.bits[cells16 >> 8] << 4) | kDataCells.bits[cells16 & 0xFF]);
    }
  }
  for (; i < length + kCrcBytes; ++i) out[i] = loop.byteAt(mark.body + i * step, mark.fm);
  crc = crc16Ccitt(out.data(), out.size(), crc);
  if (stored != nullptr) *stored = static_cast<std::uint16_t>((out[length] << 8) | out[length + 1]);
  out.resize(length);
  return crc;
}

// Which marks a search takes.
constexpr unsigned kMfmMarks = 1, kFmMarks = 2, kAllMarks = kMfmMarks | kFmMarks;

// Whether the 64 cells from `start` (in `window`, the first in the top bit)
// begin a mark of the `kinds` looked for; if so, `mark` describes it.
bool markAt(const TrackLoop& loop, std::size_t start, std::uint64_t window, unsigned kinds, Mark& mark) {
  if ((kinds & kMfmMarks) != 0 && (window >> 16) == kMfmSyncRun) {
    const std::size_t body = start + kMfmSyncRunCells;
    const std::uint8_t byte = loop.byteAt(body, false);
    if (byte != kIdAddressMark && byte != kDataAddressMark && byte != kDeletedDataAddressMark) return false;
    mark = {start, body + kMfmCellsPerByte, byte, false};
    return true;
  }
  if ((kinds & kFmMarks) == 0) return false;
  const std::uint32_t fm = static_cast<std::uint32_t>(window >> 32);
  if (fm != kFmIdMarkCells && fm != kFmDataMarkCells && fm != kFmDeletedMarkCells) return false;
  const std::uint8_t byte = fm == kFmIdMarkCells     ? kIdAddressMark
                            : fm == kFmDataMarkCells ? kDataAddressMark
                                                     : kDeletedDataAddressMark;
  mark = {start, start + kFmCellsPerByte, byte, true};
  return true;
}

// The first mark that starts in [from, to), in `mark`; false when there is
// none. Only the cells between fields are ever scanned: the decoder skips
// each field it reads. A byte at a time behind the filter while the 64
// cells from a place lie in the cells given; bit by bit beyond (the lap's
// own start standing in past them).
bool nextMark(const TrackLoop& loop, std::size_t from, std::size_t to, unsigned kinds, Mark& mark) {
  const std::size_t first = loop.first();
  const std::size_t count = loop.count();
  const std::size_t fastTo = count >= 64 ? std::min(to, count - 63) : 0;
  if (from < fastTo) {
    const std::uint8_t* raw = loop.raw();
    const MarkFilter& filter = markFilter();
    // 8j <= first + fastTo - 1 <= first + count - 64: all eight bytes from
    // j hold given cells.
    for (std::size_t j = (first + from) / 8; 8 * j < first + fastTo; ++j) {
      const std::uint8_t offsets = filter.offsets(raw[j + 1], raw[j + 2]);
      if (offsets == 0) continue;
      std::uint64_t word = 0;
      for (std::size_t b = 0; b < 8; ++b) word = (word << 8) | raw[j + b];
      for (int k = 0; k < 8; ++k) {
        const std::size_t at = 8 * j + static_cast<std::size_t>(k);
        if ((offsets & (1 << k)) == 0 || at < first + from || at >= first + fastTo) continue;
        if (markAt(loop, at - first, word << k, kinds, mark)) return true;
      }
    }
  }
  const std::size_t slowFrom = std::max(from, fastTo);
  if (slowFrom >= to) return false;
  std::uint64_t window = 0;
  for (std::size_t k = 0; k < 64; ++k) window = (window << 1) | loop.cell(slowFrom + k);
  for (std::size_t start = slowFrom; start < to; ++start) {
    if (markAt(loop, start, window, kinds, mark)) return true;
    window = (window << 1) | loop.cell(start + 64);
  }
  return false;
}

// The next ID mark of any kind in [from, to), in `mark`.
bool nextIdMark(const TrackLoop& loop, std::size_t from, std::size_t to, unsigned kinds, Mark& mark) {
  while (from < to && nextMark(loop, from, to, kinds, mark)) {
    if (mark.mark == kIdAddressMark) return true;
    from = mark.start + 1;
  }
  return false;
}

// Where FM marks are read: on a track with no MFM ID at all, or next to
// another FM ID. The data of an MFM sector whose ID cannot be read may
// hold the cells of an FM mark (MFM F5 7E are the cells of FM's ID mark),
// and an FM record made of them would be junk.
class FmRule {
 public:
  explicit FmRule(const TrackLoop& loop) : loop_(loop) {}
  // Whether the FM ID at `id`, whose field ends at `end`, is read, the ID
  // read before it being FM when `afterFm`.
  bool reads(const Mark& id, std::size_t end, bool afterFm) {
    if (afterFm) return true;
    if (mfmTrack_ < 0) {
      Mark any;
      mfmTrack_ = nextIdMark(loop_, 0, loop_.lap(), kMfmMarks, any) ? 1 : 0;
    }
    if (mfmTrack_ == 0) return true;
    Mark next;
    return nextIdMark(loop_, end, id.start + loop_.lap(), kAllMarks, next) && next.fm;
  }

 private:
  const TrackLoop& loop_;
  int mfmTrack_ = -1;  // not yet looked for
};

}  // namespace

std::vector<DecodedSector> decodeTrackCells(const std::uint8_t* cells, std::size_t cellCount) {
  return decodeTrackCells(cells, 0, cellCount, cellCount, nullptr);
}

std::vector<DecodedSector> decodeTrackCells(const std::uint8_t* cells, std::size_t firstCell, std::size_t cellCount,
                                            std::size_t lapCells, std::vector<std::size_t>* idPlaces) {
  std::vector<DecodedSector> sectors;
  if (idPlaces != nullptr) idPlaces->clear();
  if (cells == nullptr || lapCells < kMinCells || lapCells > cellCount) return sectors;
  const TrackLoop loop(cells, firstCell, cellCount, lapCells);
  // A controller reading a field sees no mark inside it: each field read
  // consumes its cells, and the search for the next mark starts after it.
  // So the data read from a track is at most about a lap of its cells,
  // whatever the marks in it say, and most cells are never scanned.
  std::size_t position = 0;
  std::vector<std::uint8_t> idBytes;
  Mark id;
  FmRule fmRule(loop);
  bool afterFm = false;
  while (position < lapCells && nextMark(loop, position, lapCells, kAllMarks, id)) {
    if (id.mark != kIdAddressMark) {
      position = id.start + 1;  // data with no ID before it: not read
      continue;
    }
    const std::size_t step = cellsPerByte(id.fm);
    if (id.fm && !fmRule.reads(id, id.body + (kIdFieldBytes + kCrcBytes) * step, afterFm)) {
      position = id.start + 1;
      continue;
    }
    afterFm = id.fm;
    DecodedSector sector;
    std::vector<std::uint8_t>& chrn = idBytes;
    const bool idSound = readField(loop, id, kIdFieldBytes, chrn) == 0;
    sector.c = chrn[0];
    sector.h = chrn[1];
    sector.r = chrn[2];
    sector.n = chrn[3];
    sector.density = id.fm ? kDensitySingle : kDensityDouble;
    const std::size_t idEnd = id.body + (kIdFieldBytes + kCrcBytes) * step;
    position = idEnd;
    // The next mark, when it is a data mark close enough (past the lap's
    // end it is read in the cells after the lap).
    Mark field;
    const bool data = nextMark(loop, idEnd, idEnd + kMaxIdToDataGap * step + 1, id.fm ? kFmMarks : kMfmMarks, field) &&
                      field.mark != kIdAddressMark;
    if (!data) {
      sector.status = idSound ? kStatusNoDataMark : kStatusIdCrcError;
    } else {
      const int sizeCode = std::min<int>(sector.n, kMaxDecodedSizeCode);
      std::size_t length = std::size_t{128} << sizeCode;
      // A field longer than the track would read the same cells again.
      const std::size_t lap = lapCells / step;
      const bool fits = length + kCrcBytes <= lap;
      if (!fits) length = lap > kCrcBytes ? lap - kCrcBytes : 0;
      // A size from an ID that failed its CRC, whose span holds the start
      // of another field, is a garbage size code: read, it would take the
      // sectors after it as this one's data. The ID is kept without data,
      // and the search goes on just past the data mark. (Looked for before
      // the read, so that the work stays a scan of the cells once.)
      const std::size_t end = field.body + (length + kCrcBytes) * step;
      Mark inside;
      if (!idSound && nextMark(loop, field.body, std::min(end, field.body + lapCells), id.fm ? kFmMarks : kMfmMarks,
                               inside)) {
        sector.status = kStatusIdCrcError;
        position = field.body;
      } else {
        const bool dataSound = readField(loop, field, length, sector.data, &sector.storedDataCrc) == 0 && fits;
        sector.crcCarried = fits;
        sector.deleted = field.mark == kDeletedDataAddressMark ? kDeletedDataMark : 0x00;
        sector.status = !idSound ? kStatusIdCrcError : !dataSound ? kStatusDataCrcError : kStatusNormal;
        position = end;
      }
    }
    sectors.push_back(std::move(sector));
    if (idPlaces != nullptr) idPlaces->push_back(id.start);
  }
  // FM marks are a single byte of odd clock, which noise and MFM data make
  // far more easily than three A1 syncs: on a track that holds an MFM ID,
  // FM records none of whose IDs holds its CRC are noise, not a sector.
  const auto fmSound = [](const DecodedSector& s) { return s.density == kDensitySingle && s.status != kStatusIdCrcError; };
  const bool anyMfm = std::any_of(sectors.begin(), sectors.end(),
                                  [](const DecodedSector& s) { return s.density == kDensityDouble; });
  const bool fmNoise = anyMfm && std::none_of(sectors.begin(), sectors.end(), fmSound);
  std::vector<const DecodedSector*> all;
  for (const auto& sector : sectors) all.push_back(&sector);
  std::vector<bool> dropped = misreadIds(all);
  for (std::size_t s = 0; s < sectors.size(); ++s) dropped[s] = dropped[s] || (fmNoise && sectors[s].density == kDensitySingle);
  if (std::find(dropped.begin(), dropped.end(), true) == dropped.end()) return sectors;
  std::vector<DecodedSector> kept;
  std::vector<std::size_t> keptPlaces;
  for (std::size_t s = 0; s < sectors.size(); ++s) {
    if (dropped[s]) continue;
    kept.push_back(std::move(sectors[s]));
    if (idPlaces != nullptr) keptPlaces.push_back((*idPlaces)[s]);
  }
  if (idPlaces != nullptr) *idPlaces = std::move(keptPlaces);
  return kept;
}

namespace {

std::uint32_t chrKey(const DecodedSector& sector) {
  return (std::uint32_t{sector.c} << 16) | (std::uint32_t{sector.h} << 8) | sector.r;
}

}  // namespace

std::vector<bool> misreadIds(const std::vector<const DecodedSector*>& sectors) {
  std::vector<std::uint32_t> sound;
  for (const DecodedSector* sector : sectors) {
    if (sector->status != kStatusIdCrcError) sound.push_back(chrKey(*sector));
  }
  std::sort(sound.begin(), sound.end());
  std::vector<bool> misread(sectors.size(), false);
  for (std::size_t s = 0; s < sectors.size(); ++s) {
    misread[s] = sectors[s]->status == kStatusIdCrcError && sectors[s]->data.empty() &&
                 std::binary_search(sound.begin(), sound.end(), chrKey(*sectors[s]));
  }
  return misread;
}

TrackTally tallyTrack(const std::vector<DecodedSector>& sectors) {
  TrackTally tally;
  for (const auto& sector : sectors) {
    ++tally.sectors;
    if (sector.status == kStatusIdCrcError) ++tally.idCrcErrors;
    if (sector.status == kStatusDataCrcError) ++tally.dataCrcErrors;
    if (sector.status == kStatusNoDataMark) ++tally.missingData;
  }
  return tally;
}

std::string describeTally(const TrackTally& tally) {
  auto counted = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string text = counted(tally.sectors, "sector", "sectors");
  if (tally.idCrcErrors > 0) text += ", " + counted(tally.idCrcErrors, "ID CRC error", "ID CRC errors");
  if (tally.dataCrcErrors > 0) text += ", " + counted(tally.dataCrcErrors, "data CRC error", "data CRC errors");
  if (tally.missingData > 0) text += ", " + std::to_string(tally.missingData) + " without data";
  return text;
}

void noteTally(DecodedTrack& track) {
  const TrackTally tally = tallyTrack(track.sectors);
  if (tally.sectors > 0 && tally.idCrcErrors == 0 && tally.dataCrcErrors == 0 && tally.missingData == 0) return;
  track.notes.push_back(describeTally(tally));
}
