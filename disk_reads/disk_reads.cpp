#include "disk_reads.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "cutting_plan.h"
#include "d88_layout.h"
#include "flux_track_number.h"
#include "image_format.h"
#include "kryoflux.h"
#include "sector_recovery.h"

namespace {

// The loop's other settings a flux read is read again with, in the order
// tried: the cell it starts on, in thousandths longer or shorter.
constexpr int kPllCellOffsets[kMaxPllSettings] = {-30, 30, -60, 60};

FluxPllSettings pllSetting(int cellOffsetPermille) {
  FluxPllSettings settings;
  settings.cellOffsetPermille = cellOffsetPermille;
  return settings;
}

// One record of a read's disk with every copy of it.
struct Slot {
  SectorCopy view;                 // the record the read's disk holds
  std::vector<SectorCopy> copies;  // every copy, the view's first when no revolution is known
};

struct ReadDisk {
  std::array<std::vector<Slot>, kTrackCount> tracks;
  bool flux = false;
  std::string name;
  std::uint8_t media = 0;
};

// The decoded track the layout put at `index`, if any: the first at that place.
const DecodedTrack* decodedTrackAt(const DecodedDisk& disk, int index) {
  for (const DecodedTrack& track : disk.tracks) {
    if (d88TrackIndex(track) == index) return &track;
  }
  return nullptr;
}

SectorCopy copyOf(const DecodedSector& sector, int read, bool flux) {
  SectorCopy copy;
  copy.c = sector.c;
  copy.h = sector.h;
  copy.r = sector.r;
  copy.n = sector.n;
  copy.density = sector.density;
  copy.deleted = sector.deleted;
  copy.status = sector.status;
  copy.data = sector.data;
  copy.read = read;
  copy.revolution = flux ? sector.revolution : -1;
  copy.crcCarried = sector.crcCarried;
  copy.storedDataCrc = sector.storedDataCrc;
  return copy;
}

// A sector's ID as one number, for finding its copies.
std::uint32_t idKey(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n) {
  return (std::uint32_t{c} << 24) | (std::uint32_t{h} << 16) | (std::uint32_t{r} << 8) | n;
}

// Each ID's copies among a flux track's revolutions, in revolution order.
using CopiesById = std::map<std::uint32_t, std::vector<std::size_t>>;
CopiesById copiesByIdOf(const DecodedTrack& track) {
  CopiesById copies;
  for (std::size_t i = 0; i < track.revolutionCopies.size(); ++i) {
    const DecodedSector& copy = track.revolutionCopies[i];
    copies[idKey(copy.c, copy.h, copy.r, copy.n)].push_back(i);
  }
  return copies;
}

// Which of a flux track's records a record is: its ID, and which of the
// track's `count` records with that ID it is (0-based, in track order).
struct RecordPlace {
  std::uint32_t id = 0;
  int occurrence = 0;
  int count = 1;
};

// Each record's place among the records of its ID in `ids` (a track's, in
// its order).
std::vector<RecordPlace> recordPlacesOf(const std::vector<std::uint32_t>& ids) {
  std::map<std::uint32_t, int> counts, seen;
  for (std::uint32_t id : ids) ++counts[id];
  std::vector<RecordPlace> places;
  for (std::uint32_t id : ids) places.push_back({id, seen[id]++, counts[id]});
  return places;
}

// The copies among the revolutions (indexes into revolutionCopies, in
// revolution order) that are copies of the record at `place`. A track that
// holds the ID once has every copy of that ID as that record's. Copies
// carry no place round the track, only their order within their
// revolution: of a track holding the ID more than once, a revolution that
// read the ID as many times gives its copy at the same place in that
// order; one that read it fewer or more times gives none, since which of
// its copies is which record cannot be told.
std::vector<std::size_t> copiesOfRecord(const DecodedTrack& track, const CopiesById& copiesById,
                                        const RecordPlace& place) {
  const auto same = copiesById.find(place.id);
  if (same == copiesById.end()) return {};
  if (place.count <= 1) return same->second;
  std::vector<std::size_t> copies;
  const std::vector<std::size_t>& all = same->second;
  for (std::size_t first = 0; first < all.size();) {
    const int revolution = track.revolutionCopies[all[first]].revolution;
    std::size_t end = first;
    while (end < all.size() && track.revolutionCopies[all[end]].revolution == revolution) ++end;
    if (end - first == static_cast<std::size_t>(place.count)) {
      copies.push_back(all[first + static_cast<std::size_t>(place.occurrence)]);
    }
    first = end;
  }
  return copies;
}

// The revolutions' copies of the slot's record added to it; false when they
// would hold more than `budget` bytes (what is left of it is passed back).
// A record of a repeated ID whose own revolution gives no copy (it read the
// ID another number of times) keeps the record itself in that
// revolution's place.
bool addRevolutionCopies(const DecodedTrack& track, const CopiesById& copiesById, const RecordPlace& place, int read,
                         Slot& slot, std::uint64_t& budget) {
  const auto take = [&](SectorCopy copy) {
    if (copy.data.size() > budget) return false;
    budget -= copy.data.size();
    slot.copies.push_back(std::move(copy));
    return true;
  };
  bool ownRevolution = place.count <= 1;
  for (std::size_t i : copiesOfRecord(track, copiesById, place)) {
    const DecodedSector& copy = track.revolutionCopies[i];
    if (!ownRevolution && copy.revolution >= slot.view.revolution) {
      ownRevolution = true;
      if (copy.revolution > slot.view.revolution && !take(slot.view)) return false;
    }
    if (!take(copyOf(copy, read, true))) return false;
  }
  return ownRevolution || slot.copies.empty() || take(slot.view);
}

// The selected disk of `image` as records, each with its copies. False when
// they would hold more than `budget` bytes of data (what is left of it is
// passed back): a file whose tracks all point at the same records must not
// make endless copies of them.
bool gatherRead(D88Image& image, const ImageRecognition& recognition, int read, ReadDisk& out, std::uint64_t& budget) {
  out.name = image.diskName();
  out.media = static_cast<std::uint8_t>(image.mediaType() < 0 ? 0 : image.mediaType());
  std::vector<D88Image::SectorInfo> infos(0xFFFF);
  const bool decoded = recognition.kind == ImageRecognition::Kind::kDecoded;
  for (int t = 0; t < kTrackCount; ++t) {
    const D88Image::TrackWalk walk = image.listSectorHeaders(t, infos.data(), static_cast<int>(infos.size()));
    const DecodedTrack* track = decoded ? decodedTrackAt(recognition.disk, t) : nullptr;
    const bool matches = track != nullptr && track->sectors.size() == static_cast<std::size_t>(walk.sectors);
    const bool flux = track != nullptr && !track->revolutionCopies.empty();
    if (flux) out.flux = true;
    const CopiesById copiesById = flux ? copiesByIdOf(*track) : CopiesById{};
    std::vector<std::uint32_t> ids;
    for (int s = 0; s < walk.sectors; ++s) {
      const D88Image::SectorInfo& info = infos[static_cast<std::size_t>(s)];
      ids.push_back(idKey(info.c, info.h, info.r, info.n));
    }
    const std::vector<RecordPlace> places = recordPlacesOf(ids);
    for (int s = 0; s < walk.sectors; ++s) {
      const D88Image::SectorInfo& info = infos[static_cast<std::size_t>(s)];
      Slot slot;
      SectorCopy& view = slot.view;
      view.c = info.c;
      view.h = info.h;
      view.r = info.r;
      view.n = info.n;
      view.density = info.density;
      view.deleted = info.deleted;
      view.status = info.status;
      view.read = read;
      if (info.dataSize > budget) return false;
      budget -= info.dataSize;
      view.data.resize(info.dataSize);
      const std::size_t got = image.readBytes(info.headerOffset + kSectorHeaderSize, view.data.data(), info.dataSize);
      view.data.resize(got);
      if (matches) {
        const DecodedSector& decodedSector = track->sectors[static_cast<std::size_t>(s)];
        view.crcCarried = decodedSector.crcCarried;
        view.storedDataCrc = decodedSector.storedDataCrc;
        if (flux) view.revolution = decodedSector.revolution;
      }
      if (flux && !addRevolutionCopies(*track, copiesById, places[static_cast<std::size_t>(s)], read, slot, budget))
        return false;
      if (slot.copies.empty()) slot.copies.push_back(view);
      out.tracks[static_cast<std::size_t>(t)].push_back(std::move(slot));
    }
  }
  return true;
}

// The file at `path` whole, up to the spool bound; false when it cannot be
// read or is longer.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::uint8_t chunk[65536];
  std::size_t got = 0;
  bool whole = true;
  try {
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && whole) {
      bytes.insert(bytes.end(), chunk, chunk + got);
      whole = bytes.size() <= kMaxSpoolSize;
    }
  } catch (const std::bad_alloc&) { whole = false; }
  whole = whole && !std::ferror(file);
  std::fclose(file);
  return whole && !bytes.empty();
}

// A sector of the merged disk: its key, each read's record of it, and
// every copy.
struct MergeSlot {
  SectorCopy first;                 // the first read's record of it, for the ID
  RecordPlace place;                // among the records with this ID in the track
  std::vector<const Slot*> byRead;  // nullptr where a read lacks it
};

// A record is the same sector in two reads when it has the same ID and as
// many records with that ID come before it in its track. Where a track
// holds an ID more than once, that tells the records apart only between
// reads that hold the ID as many times: a read that holds it another number
// of times than the first read that gave the ID its records adds nothing
// of it, since which of its records is which cannot be told, and data of
// one record must never stand for another's.
std::vector<MergeSlot> mergeTrack(const std::vector<ReadDisk>& reads, int t) {
  std::vector<MergeSlot> slots;
  std::map<std::pair<std::uint32_t, int>, std::size_t> where;  // (ID, occurrence) -> slot
  std::map<std::uint32_t, int> counts;                         // ID -> records of it, as merged
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const std::vector<Slot>& track = reads[k].tracks[static_cast<std::size_t>(t)];
    std::vector<std::uint32_t> ids;
    for (const Slot& slot : track) ids.push_back(idKey(slot.view.c, slot.view.h, slot.view.r, slot.view.n));
    const std::vector<RecordPlace> places = recordPlacesOf(ids);
    for (std::size_t s = 0; s < track.size(); ++s) {
      const SectorCopy& view = track[s].view;
      const RecordPlace& place = places[s];
      const auto known = counts.find(place.id);
      if (known != counts.end() && known->second != place.count) continue;
      auto found = where.find({place.id, place.occurrence});
      if (found == where.end()) {
        // An ID whose CRC failed names no sector for sure: a later read adds
        // no record of that.
        if (k > 0 && view.status == kStatusIdCrcError) continue;
        slots.push_back(MergeSlot{view, place, std::vector<const Slot*>(reads.size(), nullptr)});
        slots.back().first.data.clear();
        found = where.emplace(std::make_pair(place.id, place.occurrence), slots.size() - 1).first;
        counts.emplace(place.id, place.count);
      }
      slots[found->second].byRead[k] = &track[s];
    }
  }
  return slots;
}

// A track of a flux read taken again with each other setting of the loop,
// when it is wanted: `decodeAgain(k, t, disks)` puts into `disks` read
// k's disk with track t decoded with each of kPllCellOffsets in turn.
class PllReads {
 public:
  using DecodeAgain = std::function<void(std::size_t k, int t, std::vector<DecodedDisk>& disks)>;
  explicit PllReads(DecodeAgain decodeAgain) : decodeAgain_(std::move(decodeAgain)) {}

  // The first clean copy of the record at `place` in track `t` that read
  // `k` gives with setting `i`, or nullptr. Of a repeated ID, the track so
  // read must hold the ID as many times as the merged track does.
  const DecodedSector* cleanCopy(std::size_t k, int i, int t, const RecordPlace& place) {
    auto found = tracks_.find({k, t});
    if (found == tracks_.end()) found = tracks_.emplace(std::make_pair(k, t), load(k, t)).first;
    const Settings& settings = found->second;
    if (static_cast<std::size_t>(i) >= settings.tracks.size()) return nullptr;
    const DecodedTrack* track = settings.tracks[static_cast<std::size_t>(i)];
    if (track == nullptr) return nullptr;
    if (place.count > 1) {
      const auto held = std::count_if(track->sectors.begin(), track->sectors.end(), [&](const DecodedSector& sector) {
        return idKey(sector.c, sector.h, sector.r, sector.n) == place.id;
      });
      if (held != place.count) return nullptr;
    }
    for (std::size_t copy : copiesOfRecord(*track, settings.copiesById[static_cast<std::size_t>(i)], place)) {
      if (!statusReportsReadError(track->revolutionCopies[copy].status)) return &track->revolutionCopies[copy];
    }
    return nullptr;
  }

 private:
  // The track as each setting read it, and each ID's copies in it.
  struct Settings {
    std::vector<DecodedDisk> disks;
    std::vector<const DecodedTrack*> tracks;
    std::vector<CopiesById> copiesById;
  };

  Settings load(std::size_t k, int t) {
    Settings result;
    decodeAgain_(k, t, result.disks);
    for (const DecodedDisk& disk : result.disks) {
      const DecodedTrack* track = decodedTrackAt(disk, t);
      result.tracks.push_back(track);
      result.copiesById.push_back(track == nullptr ? CopiesById{} : copiesByIdOf(*track));
    }
    return result;
  }

  DecodeAgain decodeAgain_;
  std::map<std::pair<std::size_t, int>, Settings> tracks_;
};

// Read k's track t decoded again with each other setting, from its path
// once more, that track alone.
void decodeReadAgain(const std::vector<ReadInfo>& reads, std::size_t k, int t, std::vector<DecodedDisk>& settings) {
  const std::string& path = reads[k].path;
  if (path == "-") return;
  // The physical track the disk's track `t` was read from.
  const bool stepped = reads[k].recognition.format.find("double step") != std::string::npos;
  const int cylinder = cylinderOfTrack(t);
  const int physical = fluxTrackNumber(stepped ? 2 * cylinder : cylinder, headOfTrack(t));
  if (isKryoFluxStreamSet(path.c_str())) {
    for (int offset : kPllCellOffsets) {
      DecodedDisk disk;
      std::string problem;
      if (!decodeKryoFluxStreamSet(path.c_str(), pllSetting(offset), disk, problem, physical)) disk = DecodedDisk{};
      settings.push_back(std::move(disk));
    }
    return;
  }
  std::vector<std::uint8_t> bytes;
  if (!readWholeFile(path, bytes)) return;
  for (int offset : kPllCellOffsets) {
    DecodedDisk disk;
    std::string problem;
    // A file that met damage keeps the tracks before it, as the door does.
    decodeScpWithPll(bytes.data(), bytes.size(), pllSetting(offset), disk, problem, physical);
    settings.push_back(std::move(disk));
  }
}

// A read whose flux can be read again with other settings of the loop.
bool isFluxRead(const ReadInfo& read) {
  const std::string& format = read.recognition.format;
  return read.recognition.kind == ImageRecognition::Kind::kDecoded &&
         (format.compare(0, 3, "SCP") == 0 || format.compare(0, 8, "KryoFlux") == 0);
}

// Status rank of an unmended sector: data with a bad CRC beats a bad ID,
// which beats no data at all.
int statusRank(std::uint8_t status) {
  if (!statusReportsReadError(status)) return 0;
  if (status == kStatusDataCrcError) return 1;
  if (status == kStatusIdCrcError) return 2;
  return 3;
}

DecodedSector sectorFrom(const SectorCopy& copy) {
  DecodedSector sector;
  sector.c = copy.c;
  sector.h = copy.h;
  sector.r = copy.r;
  sector.n = copy.n;
  sector.density = copy.density;
  sector.deleted = copy.deleted;
  sector.status = copy.status;
  sector.data = copy.data;
  return sector;
}

// The sector of the merged disk from its copies; `changed` when it is not
// what the first read holding it has.
DecodedSector chooseSector(const MergeSlot& slot, int t, const std::vector<bool>& rereadable, PllReads& pll,
                           SectorSource& source, bool& changed) {
  // The first clean copy, by read, then revolution.
  for (std::size_t k = 0; k < slot.byRead.size(); ++k) {
    if (slot.byRead[k] == nullptr) continue;
    for (const SectorCopy& copy : slot.byRead[k]->copies) {
      if (!copyIsClean(copy)) continue;
      source = {static_cast<int>(k) + 1, copy.revolution, SectorMethod::kClean, 0};
      DecodedSector sector = sectorFrom(copy);
      const Slot& firstHolder =
          **std::find_if(slot.byRead.begin(), slot.byRead.end(), [](const Slot* s) { return s != nullptr; });
      changed = changed || &firstHolder != slot.byRead[k] || !copyIsClean(firstHolder.view);
      return sector;
    }
  }
  std::vector<SectorCopy> copies;
  std::size_t firstRead = slot.byRead.size();
  const SectorCopy* best = nullptr;
  for (std::size_t k = 0; k < slot.byRead.size(); ++k) {
    if (slot.byRead[k] == nullptr) continue;
    if (firstRead == slot.byRead.size()) firstRead = k;
    for (const SectorCopy& copy : slot.byRead[k]->copies) {
      copies.push_back(copy);
      if (best == nullptr || statusRank(copy.status) < statusRank(best->status)) best = &copy;
    }
  }
  const SectorCopy& firstView = slot.byRead[firstRead]->view;
  // An ID whose CRC failed in every copy is no ID to check a rebuilt field
  // against; one copy whose ID held makes it known.
  const bool idSound = std::any_of(copies.begin(), copies.end(),
                                   [](const SectorCopy& copy) { return copy.status != kStatusIdCrcError; });
  // The re-read candidates, in read order, then setting.
  std::vector<const SectorCopy*> pllCandidates;
  std::vector<SectorCopy> pllCopies;
  std::vector<std::pair<int, int>> pllWhich;  // read, setting
  pllCopies.reserve(kMaxPllSettings);
  for (std::size_t k = 0; k < slot.byRead.size() && pllWhich.size() < static_cast<std::size_t>(kMaxPllSettings); ++k) {
    if (slot.byRead[k] == nullptr || !rereadable[k] || !idSound) continue;
    for (int i = 0; i < kMaxPllSettings && pllWhich.size() < static_cast<std::size_t>(kMaxPllSettings); ++i) {
      const DecodedSector* copy = pll.cleanCopy(k, i, t, slot.place);
      if (copy == nullptr) {
        pllCandidates.push_back(nullptr);
      } else {
        pllCopies.push_back(copyOf(*copy, static_cast<int>(k), true));
        pllCandidates.push_back(&pllCopies.back());
      }
      pllWhich.emplace_back(static_cast<int>(k), i);
    }
  }
  const Recovery recovery = idSound ? recoverSector(copies, pllCandidates) : Recovery{};
  DecodedSector sector = sectorFrom(firstView);
  if (recovery.whole) {
    sector.status = kStatusNormal;
    sector.data = recovery.data;
    changed = true;
    if (recovery.how == Recovery::How::kPll) {
      const auto& which = pllWhich[static_cast<std::size_t>(recovery.pllSetting)];
      source = {which.first + 1,
                pllCopies.empty() ? -1 : pllCandidates[static_cast<std::size_t>(recovery.pllSetting)]->revolution,
                SectorMethod::kPll, recovery.candidates};
    } else {
      source = {static_cast<int>(firstRead) + 1, -1,
                recovery.how == Recovery::How::kMajority ? SectorMethod::kMajority : SectorMethod::kRecombined,
                recovery.candidates};
    }
    return sector;
  }
  source = {static_cast<int>(firstRead) + 1, -1, SectorMethod::kNone, recovery.candidates};
  // One read alone keeps what it holds; several give the best status any
  // copy had and the copies' majority.
  if (slot.byRead.size() > 1) {
    sector.status = best->status;
    if (!copies.empty()) {
      std::vector<std::uint8_t> majority = idSound ? recovery.data : majorityData(copies);
      if (!majority.empty() || sector.data.empty()) sector.data = std::move(majority);
    }
    changed = true;
  } else {
    source.revolution = firstView.revolution;
  }
  return sector;
}

// A track of one flux read alone, decoded when the reader asks for it, with
// a sector no revolution read cleanly rebuilt as it is on the whole disk:
// the same slots and choice, the track decoded again from the listing.
void mendTrackAlone(int t, DecodedTrack& track, const ListedTrack& listed) {
  if (!listed.decodeWith || track.revolutionCopies.empty() ||
      std::none_of(track.sectors.begin(), track.sectors.end(),
                   [](const DecodedSector& sector) { return statusReportsReadError(sector.status); })) {
    return;
  }
  std::vector<ReadDisk> disks(1);
  std::vector<Slot>& slots = disks.front().tracks[static_cast<std::size_t>(t)];
  const CopiesById copiesById = copiesByIdOf(track);
  std::vector<std::uint32_t> ids;
  for (const DecodedSector& sector : track.sectors) ids.push_back(idKey(sector.c, sector.h, sector.r, sector.n));
  const std::vector<RecordPlace> places = recordPlacesOf(ids);
  std::uint64_t budget = kMaxSpoolSize;
  for (std::size_t s = 0; s < track.sectors.size(); ++s) {
    Slot slot;
    slot.view = copyOf(track.sectors[s], 0, true);
    if (!addRevolutionCopies(track, copiesById, places[s], 0, slot, budget)) return;
    if (slot.copies.empty()) slot.copies.push_back(slot.view);
    slots.push_back(std::move(slot));
  }
  PllReads pll([&listed](std::size_t, int, std::vector<DecodedDisk>& settings) {
    for (int offset : kPllCellOffsets) {
      DecodedDisk disk;
      disk.tracks.push_back(listed.decodeWith(pllSetting(offset)));
      settings.push_back(std::move(disk));
    }
  });
  bool changed = false;
  std::vector<DecodedSector> sectors;
  for (const MergeSlot& slot : mergeTrack(disks, t)) {
    SectorSource source;
    sectors.push_back(chooseSector(slot, t, {true}, pll, source, changed));
  }
  if (changed) track.sectors = std::move(sectors);
}

bool dataEqual(const Slot& a, const Slot& b) { return a.view.data == b.view.data; }

// The reads' agreement: every sector both of two reads hold cleanly has the
// same bytes, and every two share one. False with `disagreement` when not.
bool readsAgree(const std::vector<ReadInfo>& infos, const std::vector<std::vector<MergeSlot>>& tracks,
                ReadsDisagreement& disagreement) {
  const std::size_t n = infos.size();
  // Reads of which only some carry the signature: their boot sectors differ.
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (infos[a].signature != infos[b].signature) {
        disagreement = {
            static_cast<int>(a) + 1, static_cast<int>(b) + 1, false, kBootTrack, kBootC, kBootH, kBootR, kBootN};
        return false;
      }
    }
  }
  std::vector<std::vector<int>> common(n, std::vector<int>(n, 0));
  for (int t = 0; t < kTrackCount; ++t) {
    for (const MergeSlot& slot : tracks[static_cast<std::size_t>(t)]) {
      for (std::size_t a = 0; a < n; ++a) {
        const Slot* x = slot.byRead[a];
        if (x == nullptr || !copyIsClean(x->view)) continue;
        for (std::size_t b = a + 1; b < n; ++b) {
          const Slot* y = slot.byRead[b];
          if (y == nullptr || !copyIsClean(y->view)) continue;
          if (!dataEqual(*x, *y)) {
            disagreement = {static_cast<int>(a) + 1,
                            static_cast<int>(b) + 1,
                            false,
                            t,
                            slot.first.c,
                            slot.first.h,
                            slot.first.r,
                            slot.first.n};
            return false;
          }
          ++common[a][b];
        }
      }
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (common[a][b] == 0) {
        disagreement = ReadsDisagreement{};
        disagreement.readA = static_cast<int>(a) + 1;
        disagreement.readB = static_cast<int>(b) + 1;
        disagreement.noCommonSector = true;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

const char* sectorMethodName(SectorMethod method) {
  switch (method) {
    case SectorMethod::kClean: return "clean";
    case SectorMethod::kPll: return "pll";
    case SectorMethod::kMajority: return "majority";
    case SectorMethod::kRecombined: return "recombined";
    case SectorMethod::kNone: return "none";
  }
  return "none";
}

std::string withThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string describeSources(const std::vector<MergedSector>& sectors) {
  std::vector<std::uint64_t> byRead;
  std::uint64_t recovered = 0, notRecovered = 0;
  for (const MergedSector& sector : sectors) {
    if (sector.source.method == SectorMethod::kClean) {
      const auto k = static_cast<std::size_t>(sector.source.read);
      if (byRead.size() <= k) byRead.resize(k + 1, 0);
      ++byRead[k];
    } else if (sector.source.method == SectorMethod::kNone) {
      ++notRecovered;
    } else {
      ++recovered;
    }
  }
  std::string text = "sectors: " + withThousands(byRead.size() > 1 ? byRead[1] : 0) + " clean in read 1";
  for (std::size_t k = 2; k < byRead.size(); ++k) {
    if (byRead[k] > 0) text += ", " + withThousands(byRead[k]) + " from read " + std::to_string(k);
  }
  if (recovered > 0) text += ", " + withThousands(recovered) + " recovered";
  if (notRecovered > 0) text += ", " + withThousands(notRecovered) + " not recovered";
  return text;
}

bool namesALaterRead(const char* name, const std::vector<FileIdentity>& identities) {
  if (identities.size() < 2) return false;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  OpenFileFacts facts;
  const bool looked = inspectOpenFile(file, facts);
  std::fclose(file);
  for (std::size_t k = 1; looked && k < identities.size(); ++k) {
    if (sameFile(facts.identity, identities[k])) return true;
  }
  return false;
}

std::string describeDisagreement(const ReadsDisagreement& d, const std::vector<const char*>& paths) {
  const std::string a = paths[static_cast<std::size_t>(d.readA - 1)];
  const std::string b = paths[static_cast<std::size_t>(d.readB - 1)];
  if (d.noCommonSector)
    return a + " and " + b + " share no sector both read cleanly: they cannot be told to be reads of one disk";
  return a + " and " + b + " are not reads of one disk: track " + std::to_string(d.track) + ", sector " +
         std::to_string(d.c) + "/" + std::to_string(d.h) + "/" + std::to_string(d.r) + "/" + std::to_string(d.n) +
         " differs";
}

namespace {

// Whether one read alone could come out other than as it was opened: only
// a flux read with a sector no revolution read cleanly can.
bool mayBeRebuilt(const ImageRecognition& recognition) {
  if (recognition.kind != ImageRecognition::Kind::kDecoded) return false;
  for (const DecodedTrack& track : recognition.disk.tracks) {
    if (track.revolutionCopies.empty()) continue;
    for (const DecodedSector& sector : track.sectors) {
      if (statusReportsReadError(sector.status)) return true;
    }
  }
  return false;
}

}  // namespace

MergedReads mergeReads(const std::vector<const char*>& paths, bool layOutAlways, const ReadCheck& check,
                       TrackDecoding decoding, const std::vector<int>& readFirst) {
  MergedReads result;
  std::vector<std::unique_ptr<D88Image>> images;
  std::vector<ReadDisk> disks(paths.size());
  std::uint8_t boot[kBootSectorLength];
  // Every copy of every read together within what one spooled input may
  // hold: a disk merged from more could not be laid out anyway.
  std::uint64_t budget = kMaxSpoolSize;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    images.push_back(std::make_unique<D88Image>());
    ReadInfo info;
    info.path = paths[k];
    // Tracks decoded when asked only for one read alone, and one that can
    // be opened again (not standard input).
    const bool alone = paths.size() == 1 && !layOutAlways && std::strcmp(paths[k], "-") != 0;
    const TrackDecoding asked = alone ? decoding : TrackDecoding::kEvery;
    errno = 0;
    // A flux read's revolutions may rebuild a sector of it alone: each
    // track as it is decoded.
    const bool opened = openImage(*images.back(), paths[k], &info.recognition, asked, mendTrackAlone,
                                  alone ? readFirst : std::vector<int>{});
    if (!opened) {
      result.openError = errno;
      result.failure = info.recognition.failure;
      result.outcome = MergedReads::Outcome::kCannotOpen;
      result.failedRead = static_cast<int>(k) + 1;
      return result;
    }
    if (check && !check(info, *images.back())) {
      result.outcome = MergedReads::Outcome::kRefused;
      result.failedRead = static_cast<int>(k) + 1;
      return result;
    }
    info.diskCount = images.back()->diskCount();
    const int disk = selectToolDisk(*images.back(), boot);
    info.signature = disk >= 0;
    info.disk = disk < 0 ? 0 : disk;
    result.anySignature = result.anySignature || info.signature;
    result.identities.push_back(images.back()->identity());
    if (paths.size() == 1 && !layOutAlways && !mayBeRebuilt(info.recognition)) {
      result.reads.push_back(std::move(info));
      result.image = std::move(images.front());
      return result;
    }
    result.reads.push_back(std::move(info));
    if (!gatherRead(*images.back(), result.reads.back().recognition, static_cast<int>(k), disks[k], budget)) {
      result.openError = ENOMEM;
      result.outcome = MergedReads::Outcome::kCannotOpen;
      result.failedRead = static_cast<int>(k) + 1;
      return result;
    }
  }
  std::vector<std::vector<MergeSlot>> tracks(kTrackCount);
  for (int t = 0; t < kTrackCount; ++t) tracks[static_cast<std::size_t>(t)] = mergeTrack(disks, t);
  if (paths.size() > 1 && !readsAgree(result.reads, tracks, result.disagreement)) {
    result.outcome = MergedReads::Outcome::kDisagree;
    return result;
  }
  DecodedDisk merged;
  merged.name = disks.front().name;
  merged.mediaType = disks.front().media;
  const std::vector<ReadInfo>& infos = result.reads;
  PllReads pll(
      [&infos](std::size_t k, int t, std::vector<DecodedDisk>& settings) { decodeReadAgain(infos, k, t, settings); });
  std::vector<bool> rereadable;
  for (const ReadInfo& read : result.reads) rereadable.push_back(isFluxRead(read));
  bool changed = paths.size() > 1 || layOutAlways;
  for (int t = 0; t < kTrackCount; ++t) {
    if (tracks[static_cast<std::size_t>(t)].empty()) continue;
    DecodedTrack track;
    track.cylinder = cylinderOfTrack(t);
    track.head = headOfTrack(t);
    for (const MergeSlot& slot : tracks[static_cast<std::size_t>(t)]) {
      MergedSector where{t, slot.first.c, slot.first.h, slot.first.r, slot.first.n, {}};
      track.sectors.push_back(chooseSector(slot, t, rereadable, pll, where.source, changed));
      result.sectors.push_back(where);
    }
    merged.tracks.push_back(std::move(track));
  }
  if (!changed) {
    result.image = std::move(images.front());
    return result;
  }
  std::vector<std::uint8_t> layout;
  std::vector<std::string> notes;
  std::string problem;
  result.image = std::make_unique<D88Image>();
  if (!layOutAsD88(merged, kMaxSpoolSize, layout, notes, problem) ||
      !result.image->openMemory(layout, result.identities.front())) {
    result.outcome = MergedReads::Outcome::kCannotOpen;
    result.failedRead = 1;
    return result;
  }
  result.image->selectDisk(0);
  result.relaidOut = true;
  return result;
}
