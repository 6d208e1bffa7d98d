#include "disk_reads.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <new>
#include <utility>

#include "d88_layout.h"
#include "flux_track_number.h"
#include "image_format.h"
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
  std::string name;
  std::uint8_t media = 0;
  bool namedByItself = false;  // a D88's own name, not one made for a decoded disk
};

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

// Whether a record's ID was read soundly: one whose ID CRC failed is no
// record of any sector for sure.
bool idIsSound(std::uint8_t status) { return status != kStatusIdCrcError; }

// Each ID's copies among a flux track's revolutions, in revolution order;
// copies whose ID CRC failed are nobody's.
using CopiesById = std::map<std::uint32_t, std::vector<std::size_t>>;
CopiesById copiesByIdOf(const DecodedTrack& track) {
  CopiesById copies;
  for (std::size_t i = 0; i < track.revolutionCopies.size(); ++i) {
    const DecodedSector& copy = track.revolutionCopies[i];
    if (idIsSound(copy.status)) copies[idKey(copy.c, copy.h, copy.r, copy.n)].push_back(i);
  }
  return copies;
}

// Which of a track's records a record is: its ID, and which of the track's
// `count` records with that ID it is (0-based, in track order). Only records
// whose ID held are counted; one whose ID failed has `sound` false and a
// place of its own.
struct RecordPlace {
  std::uint32_t id = 0;
  int occurrence = 0;
  int count = 1;
  bool sound = true;
};

// Each record's place among the sound records of its ID in `ids` (a
// track's, in its order, each with whether its ID held).
std::vector<RecordPlace> recordPlacesOf(const std::vector<std::pair<std::uint32_t, bool>>& ids) {
  std::map<std::uint32_t, int> counts, seen;
  for (const auto& [id, sound] : ids) {
    if (sound) ++counts[id];
  }
  std::vector<RecordPlace> places;
  int unsound = 0;
  for (const auto& [id, sound] : ids) {
    if (sound) {
      places.push_back({id, seen[id]++, counts[id], true});
    } else {
      places.push_back({id, unsound++, 1, false});
    }
  }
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
  if (!place.sound) return {};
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

// A record's ID and whether it held, as recordPlacesOf takes them; of a
// decoded sector, a listed D88 record or a copy alike.
template <typename Record>
std::pair<std::uint32_t, bool> idOf(const Record& record) {
  return {idKey(record.c, record.h, record.r, record.n), idIsSound(record.status)};
}

std::vector<std::pair<std::uint32_t, bool>> idsOf(const std::vector<DecodedSector>& sectors) {
  std::vector<std::pair<std::uint32_t, bool>> ids;
  for (const DecodedSector& sector : sectors) ids.push_back(idOf(sector));
  return ids;
}

// The tracks `tracks` (the D88 track indices in it; every track when empty)
// of the selected disk of `image` as records, each with its copies. False
// when they would hold more than `budget` bytes of data (what is left of it
// is passed back): a file whose tracks all point at the same records must
// not make endless copies of them.
bool gatherRead(D88Image& image, const ImageRecognition& recognition, int read, const std::vector<bool>& tracks,
                ReadDisk& out, std::uint64_t& budget) {
  out.name = image.diskName();
  out.media = static_cast<std::uint8_t>(image.mediaType() < 0 ? 0 : image.mediaType());
  out.namedByItself = recognition.kind != ImageRecognition::Kind::kDecoded;
  std::vector<D88Image::SectorInfo> infos(0xFFFF);
  for (int t = 0; t < kTrackCount; ++t) {
    if (!tracks.empty() && !tracks[static_cast<std::size_t>(t)]) continue;
    const D88Image::TrackWalk walk = image.listSectorHeaders(t, infos.data(), static_cast<int>(infos.size()));
    // The model's track, where the disk was decoded: its revolutions and
    // the CRCs it carries.
    const DecodedTrack* track = image.modelTrack(t);
    const bool matches = track != nullptr && track->sectors.size() == static_cast<std::size_t>(walk.sectors);
    const bool flux = track != nullptr && !track->revolutionCopies.empty();
    const CopiesById copiesById = flux ? copiesByIdOf(*track) : CopiesById{};
    std::vector<std::pair<std::uint32_t, bool>> ids;
    for (int s = 0; s < walk.sectors; ++s) ids.push_back(idOf(infos[static_cast<std::size_t>(s)]));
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
      const auto got = static_cast<std::size_t>(image.readRecordData(t, info, view.data.data(), info.dataSize));
      view.data.resize(got);
      // The file ends inside the sector: its first bytes are no whole copy.
      view.cutShort = got < info.dataSize;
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

// A sector of the merged disk: its key, and each read's record of it.
struct MergeSlot {
  SectorCopy first;    // a record of it, for the ID and marks (no data)
  RecordPlace place;   // among the records with this ID in the track
  // The reads that hold it (0-based) with their record, in read order.
  std::vector<std::pair<std::size_t, const Slot*>> holders;
};

// The sectors of track `t` the reads hold. A record is the same sector in
// two reads when it has the same sound ID and as many records with that ID
// come before it in its track. Where a track holds an ID more than once,
// that tells the records apart only between reads that hold the ID as many
// times: the number of records most reads holding the ID hold (of the
// reads whose records of it all read cleanly, where there are any; the
// larger on a tie) is the track's, and a read that holds it another number of
// times lends nothing of it, since which of its records is which cannot be
// told, and data of one record must never stand for another's.
//
// Of several reads, a record whose ID failed is matched to nothing and is
// no sector of the merged disk; one read alone keeps it as it was. The
// track's order is that of the read holding the most of its records (its
// IDs, then which read, on a tie: so that the order is the records' own),
// each record the others add put after the one it follows in its own read.
std::vector<MergeSlot> mergeTrack(const std::vector<ReadDisk>& reads, int t) {
  const std::size_t n = reads.size();
  const bool alone = n == 1;
  std::vector<std::vector<RecordPlace>> places(n);
  // ID -> records of it -> reads holding it that many times, first those
  // whose records of it all read cleanly: a read that holds an ID once more
  // than the others, one of them a read error, is the likelier to be wrong.
  std::map<std::uint32_t, std::map<int, int>> cleanCounts, counts;
  for (std::size_t k = 0; k < n; ++k) {
    const std::vector<Slot>& track = reads[k].tracks[static_cast<std::size_t>(t)];
    std::vector<std::pair<std::uint32_t, bool>> ids;
    for (const Slot& slot : track) ids.push_back(idOf(slot.view));
    places[k] = recordPlacesOf(ids);
    std::map<std::uint32_t, std::pair<int, bool>> held;  // ID -> count, all clean
    for (std::size_t s = 0; s < track.size(); ++s) {
      const RecordPlace& place = places[k][s];
      if (!place.sound) continue;
      auto& entry = held.emplace(place.id, std::make_pair(place.count, true)).first->second;
      entry.second = entry.second && copyIsClean(track[s].view);
    }
    for (const auto& [id, entry] : held) {
      ++counts[id][entry.first];
      if (entry.second) ++cleanCounts[id][entry.first];
    }
  }
  // The count most reads hold, the larger on a tie.
  const auto likeliest = [](const std::map<int, int>& byCount) {
    int best = 0, bestReads = 0;
    for (const auto& [count, readsHolding] : byCount) {
      if (readsHolding >= bestReads) {
        best = count;
        bestReads = readsHolding;
      }
    }
    return best;
  };
  std::map<std::uint32_t, int> trackCount;
  for (const auto& [id, byCount] : counts) {
    const auto clean = cleanCounts.find(id);
    trackCount[id] = likeliest(clean != cleanCounts.end() ? clean->second : byCount);
  }
  const auto lends = [&](const RecordPlace& place) {
    if (!place.sound) return alone;
    return trackCount[place.id] == place.count;
  };
  // The reads in the order their records are placed.
  std::vector<std::size_t> order(n);
  std::vector<std::vector<std::pair<std::uint32_t, int>>> keys(n);
  for (std::size_t k = 0; k < n; ++k) {
    order[k] = k;
    for (const RecordPlace& place : places[k]) {
      if (place.sound && lends(place)) keys[k].emplace_back(place.id, place.occurrence);
    }
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a].size() != keys[b].size()) return keys[a].size() > keys[b].size();
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return a < b;
  });
  std::vector<MergeSlot> slots;
  std::vector<std::size_t> next;  // the slot placed after each, as a list
  constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
  std::size_t head = kEnd;
  std::map<std::pair<std::uint32_t, int>, std::size_t> where;  // (ID, occurrence) -> slot
  for (std::size_t k : order) {
    const std::vector<Slot>& track = reads[k].tracks[static_cast<std::size_t>(t)];
    std::size_t after = kEnd;  // the slot this read's last record went to
    for (std::size_t s = 0; s < track.size(); ++s) {
      const RecordPlace& place = places[k][s];
      if (!lends(place)) continue;
      std::size_t at = kEnd;
      if (place.sound) {
        const auto found = where.find({place.id, place.occurrence});
        if (found != where.end()) at = found->second;
      }
      if (at == kEnd) {
        MergeSlot slot{track[s].view, place, {}};
        slot.first.data.clear();
        slots.push_back(std::move(slot));
        at = slots.size() - 1;
        if (after == kEnd) {
          next.push_back(head);
          head = at;
        } else {
          next.push_back(next[after]);
          next[after] = at;
        }
        if (place.sound) where.emplace(std::make_pair(place.id, place.occurrence), at);
      }
      slots[at].holders.emplace_back(k, &track[s]);
      after = at;
    }
  }
  std::vector<MergeSlot> ordered;
  ordered.reserve(slots.size());
  for (std::size_t at = head; at != kEnd; at = next[at]) {
    std::sort(slots[at].holders.begin(), slots[at].holders.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    ordered.push_back(std::move(slots[at]));
  }
  return ordered;
}

// Tracks of the flux reads taken again with each other setting of the loop,
// when wanted: `decodeAgain(k, t)` gives read k's track t decoded with each
// of kPllCellOffsets in turn (an empty list when it cannot be).
class PllReads {
 public:
  using DecodeAgain = std::function<std::vector<DecodedTrack>(std::size_t k, int t)>;
  explicit PllReads(DecodeAgain decodeAgain) : decodeAgain_(std::move(decodeAgain)) {}

  // Every copy (clean or not) with a sound ID of the record at `place` in
  // track `t` that read `k` gives with each setting. Of a repeated ID, a
  // track so read lends only when it holds the ID as many times as the
  // merged track does.
  void copiesOf(std::size_t k, int t, const RecordPlace& place, std::vector<SectorCopy>& into) {
    auto found = tracks_.find({k, t});
    if (found == tracks_.end()) found = tracks_.emplace(std::make_pair(k, t), load(k, t)).first;
    const Settings& settings = found->second;
    for (std::size_t i = 0; i < settings.tracks.size(); ++i) {
      const DecodedTrack& track = settings.tracks[i];
      if (place.count > 1) {
        const auto held = std::count_if(track.sectors.begin(), track.sectors.end(), [&](const DecodedSector& sector) {
          return idIsSound(sector.status) && idKey(sector.c, sector.h, sector.r, sector.n) == place.id;
        });
        if (held != place.count) continue;
      }
      for (std::size_t copy : copiesOfRecord(track, settings.copiesById[i], place)) {
        into.push_back(copyOf(track.revolutionCopies[copy], static_cast<int>(k), true));
      }
    }
  }

 private:
  // The track as each setting read it, and each ID's copies in it.
  struct Settings {
    std::vector<DecodedTrack> tracks;
    std::vector<CopiesById> copiesById;
  };

  Settings load(std::size_t k, int t) {
    Settings result;
    result.tracks = decodeAgain_(k, t);
    for (const DecodedTrack& track : result.tracks) result.copiesById.push_back(copiesByIdOf(track));
    return result;
  }

  DecodeAgain decodeAgain_;
  std::map<std::pair<std::size_t, int>, Settings> tracks_;
};

// The listed track of held flux that D88 track `t` of the read was decoded
// from, or nullptr: the one the door handed over as it decoded the track,
// for a read decoded when asked (`asked`, indexed by track), else the one
// of the flux held after a whole decode.
const ListedTrack* listedTrackOf(const ReadInfo& read, const std::vector<ListedTrack>& asked, int t) {
  if (!asked.empty()) {
    const ListedTrack& listed = asked[static_cast<std::size_t>(t)];
    return listed.decodeWith ? &listed : nullptr;
  }
  if (read.recognition.flux == nullptr) return nullptr;
  // The physical track the disk's track `t` was read from.
  const bool stepped = read.recognition.disk->doubleStep;
  const int cylinder = cylinderOfTrack(t);
  const int physical = fluxTrackNumber(stepped ? 2 * cylinder : cylinder, headOfTrack(t));
  for (const ListedTrack& listed : read.recognition.flux->listing.tracks) {
    if (listed.decodeWith && fluxTrackNumber(listed.cylinder, listed.head) == physical) return &listed;
  }
  return nullptr;
}

// `listed` decoded again with each other setting of the loop, from the
// flux the read was first read from. Out of memory, none.
std::vector<DecodedTrack> decodedWithEachSetting(const ListedTrack& listed) {
  std::vector<DecodedTrack> tracks;
  try {
    for (int offset : kPllCellOffsets) tracks.push_back(listed.decodeWith(pllSetting(offset)));
  } catch (const std::bad_alloc&) { tracks.clear(); }
  return tracks;
}

// Status rank of an unmended sector: data with a bad CRC beats a bad ID,
// which beats no data at all, which beats a copy the file cut short.
int statusRank(const SectorCopy& copy) {
  if (copy.cutShort) return 4;
  if (!statusReportsReadError(copy.status)) return 0;
  if (copy.status == kStatusDataCrcError) return 1;
  if (copy.status == kStatusIdCrcError) return 2;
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
// what the first read holding it has. `rereadable[k]`: read k's tracks can
// be decoded again.
DecodedSector chooseSector(const MergeSlot& slot, int t, const std::vector<bool>& rereadable, PllReads& pll,
                           SectorSource& source, bool& changed) {
  const Slot& firstHolder = *slot.holders.front().second;
  const std::size_t firstRead = slot.holders.front().first;
  // The clean copies: one sector if they all hold the same bytes.
  const SectorCopy* clean = nullptr;
  std::size_t cleanRead = 0;
  bool cleanDiffer = false;
  for (const auto& [k, holder] : slot.holders) {
    for (const SectorCopy& copy : holder->copies) {
      if (!copyIsClean(copy)) continue;
      if (clean == nullptr) {
        clean = &copy;
        cleanRead = k;
      } else if (copy.data != clean->data) {
        cleanDiffer = true;
      }
    }
  }
  if (clean != nullptr && !cleanDiffer) {
    source = {static_cast<int>(cleanRead) + 1, clean->revolution, SectorMethod::kClean, 0, false};
    changed = changed || cleanRead != firstRead || !copyIsClean(firstHolder.view) || firstHolder.view.data != clean->data;
    return sectorFrom(*clean);
  }
  std::vector<SectorCopy> copies;
  const SectorCopy* best = nullptr;
  for (const auto& [k, holder] : slot.holders) {
    for (const SectorCopy& copy : holder->copies) {
      if (!idIsSound(copy.status) && slot.holders.size() > 1) continue;
      copies.push_back(copy);
    }
  }
  for (const SectorCopy& copy : copies) {
    if (best == nullptr || statusRank(copy) < statusRank(*best)) best = &copy;
  }
  // Copies whose CRCs held but that differ are two sectors the CRC cannot
  // tell apart: nothing is taken for either.
  source = {static_cast<int>(firstRead) + 1, -1, SectorMethod::kNone, 0, cleanDiffer};
  const bool idSound = slot.place.sound;
  Recovery recovery;
  if (idSound && !cleanDiffer) {
    std::vector<SectorCopy> reread;
    for (const auto& [k, holder] : slot.holders) {
      if (rereadable[k]) pll.copiesOf(k, t, slot.place, reread);
    }
    recovery = recoverSector(copies, reread);
    source.candidates = recovery.trials;
    source.ambiguous = recovery.ambiguous;
    if (recovery.whole) {
      DecodedSector sector = sectorFrom(slot.first);
      sector.status = kStatusNormal;
      sector.data = recovery.data;
      changed = true;
      if (recovery.how == Recovery::How::kPll) {
        const SectorCopy& from = reread[static_cast<std::size_t>(recovery.rereadCopy)];
        source = {from.read + 1, from.revolution, SectorMethod::kPll, recovery.trials, false};
      } else {
        source.method = recovery.how == Recovery::How::kMajority ? SectorMethod::kMajority : SectorMethod::kRecombined;
      }
      return sector;
    }
  }
  // One read alone keeps what it holds; several give the best status any
  // copy had and the copies' majority.
  if (slot.holders.size() > 1 || cleanDiffer) {
    DecodedSector sector = sectorFrom(slot.first);
    if (best != nullptr) sector.status = best->status;
    // Clean copies that differ leave no copy to call clean. Copies the file
    // cut short keep their status: the record's data is as short as they
    // are, which the reader sees.
    if (cleanDiffer && !statusReportsReadError(sector.status)) sector.status = kStatusDataCrcError;
    sector.data = idSound && !cleanDiffer ? recovery.data : majorityData(copies);
    changed = true;
    return sector;
  }
  source.revolution = firstHolder.view.revolution;
  return sectorFrom(firstHolder.view);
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
  const std::vector<RecordPlace> places = recordPlacesOf(idsOf(track.sectors));
  std::uint64_t budget = kMaxMergedCopies;
  for (std::size_t s = 0; s < track.sectors.size(); ++s) {
    Slot slot;
    slot.view = copyOf(track.sectors[s], 0, true);
    if (!addRevolutionCopies(track, copiesById, places[s], 0, slot, budget)) return;
    if (slot.copies.empty()) slot.copies.push_back(slot.view);
    slots.push_back(std::move(slot));
  }
  PllReads pll([&listed](std::size_t, int) { return decodedWithEachSetting(listed); });
  bool changed = false;
  std::vector<DecodedSector> sectors;
  for (const MergeSlot& slot : mergeTrack(disks, t)) {
    SectorSource source;
    sectors.push_back(chooseSector(slot, t, {true}, pll, source, changed));
  }
  if (changed) track.sectors = std::move(sectors);
}

// Union-find over the reads, for telling which are linked by the clean
// sectors they share.
class ReadLinks {
 public:
  explicit ReadLinks(std::size_t n) : parent_(n) {
    for (std::size_t k = 0; k < n; ++k) parent_[k] = k;
  }
  std::size_t root(std::size_t k) {
    while (parent_[k] != k) {
      parent_[k] = parent_[parent_[k]];
      k = parent_[k];
    }
    return k;
  }
  void link(std::size_t a, std::size_t b) { parent_[root(a)] = root(b); }

 private:
  std::vector<std::size_t> parent_;
};

// The reads' agreement: no sector two reads both hold cleanly differs, and
// the clean sectors they share link every read to every other. False with
// `disagreement` when not. Each sector's clean copies are compared with its
// first: linear in the records held.
bool readsAgree(std::size_t n, const std::vector<std::vector<MergeSlot>>& tracks, ReadsDisagreement& disagreement) {
  ReadLinks links(n);
  for (int t = 0; t < kTrackCount; ++t) {
    for (const MergeSlot& slot : tracks[static_cast<std::size_t>(t)]) {
      const Slot* first = nullptr;
      std::size_t firstRead = 0;
      for (const auto& [k, holder] : slot.holders) {
        if (!copyIsClean(holder->view)) continue;
        if (first == nullptr) {
          first = holder;
          firstRead = k;
          continue;
        }
        if (holder->view.data != first->view.data) {
          disagreement = {static_cast<int>(firstRead) + 1,
                          static_cast<int>(k) + 1,
                          false,
                          t,
                          slot.first.c,
                          slot.first.h,
                          slot.first.r,
                          slot.first.n};
          return false;
        }
        links.link(firstRead, k);
      }
    }
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (links.root(k) != links.root(0)) {
      disagreement = ReadsDisagreement{};
      disagreement.readA = 1;
      disagreement.readB = static_cast<int>(k) + 1;
      disagreement.noCommonSector = true;
      return false;
    }
  }
  return true;
}

// The value most of `values` have, the least on a tie: a choice between the
// reads that does not depend on their order.
template <typename T>
T mostCommon(const std::vector<T>& values) {
  std::map<T, int> counts;
  for (const T& value : values) ++counts[value];
  T best{};
  int bestCount = 0;
  for (const auto& [value, count] : counts) {
    if (count > bestCount) {
      best = value;
      bestCount = count;
    }
  }
  return best;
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

bool sourceIsRecovered(const SectorSource& source) {
  return source.method != SectorMethod::kClean && source.method != SectorMethod::kNone;
}

bool anyRecovered(const std::vector<MergedSector>& sectors) {
  return std::any_of(sectors.begin(), sectors.end(),
                     [](const MergedSector& sector) { return sourceIsRecovered(sector.source); });
}

std::string describeTrials(const SectorSource& source) {
  if (source.method == SectorMethod::kClean && !source.ambiguous) return "";
  std::string text = ", " + std::to_string(source.candidates) + (source.candidates == 1 ? " candidate" : " candidates");
  if (sourceIsRecovered(source)) text += ", a wrong one passes 1 in " + withThousands(wrongPassOdds(source.candidates));
  if (source.ambiguous) text += ": more than one holds its CRC";
  return text;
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
  for (const DecodedTrack& track : recognition.disk->tracks) {
    if (track.revolutionCopies.empty()) continue;
    for (const DecodedSector& sector : track.sectors) {
      if (statusReportsReadError(sector.status)) return true;
    }
  }
  return false;
}

// The disk of `image` the caller's rule takes, selected.
DiskChoice takeDisk(D88Image& image, const ChooseDisk& chooseDisk) {
  DiskChoice choice;
  if (chooseDisk) choice = chooseDisk(image);
  if (choice.disk < 0 || choice.disk >= image.diskCount()) choice = DiskChoice{};
  image.selectDisk(choice.disk);
  return choice;
}

}  // namespace

MergedReads mergeReads(const std::vector<const char*>& paths, bool layOutAlways, const ReadCheck& check,
                       TrackDecoding decoding, const std::vector<int>& readFirst, const ChooseDisk& chooseDisk) {
  MergedReads result;
  std::vector<std::unique_ptr<D88Image>> images;
  std::vector<ReadDisk> disks(paths.size());
  const bool several = paths.size() > 1;
  const bool alone = !several && !layOutAlways;
  // Several reads decoded when asked are read on the tracks the caller
  // reads first, and widened to every track only where those link no read
  // to the others.
  const bool partly = several && !layOutAlways && decoding == TrackDecoding::kWhenAsked && !readFirst.empty();
  std::vector<bool> firstTracks;
  if (partly) {
    firstTracks.assign(kTrackCount, false);
    for (int t : readFirst) {
      if (inTrackTable(t)) firstTracks[static_cast<std::size_t>(t)] = true;
    }
  }
  // For each read decoded when asked, each track's listing as the door
  // handed it over, for reading it again with other settings of the loop.
  // Written from the threads that decode tracks, each track its own slot.
  std::vector<std::vector<ListedTrack>> listedAsked(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    images.push_back(std::make_unique<D88Image>());
    ReadInfo info;
    info.path = paths[k];
    // Tracks decoded when asked for one read alone, and for several read
    // partly; otherwise each is decoded whole, its flux held for reading a
    // track again.
    const TrackDecoding asked = alone || partly ? decoding : TrackDecoding::kEvery;
    errno = 0;
    // A flux read's revolutions may rebuild a sector of it alone: each
    // track as it is decoded. Of several, the merge rebuilds it from every
    // read's copies.
    TrackMending mending = mendTrackAlone;
    if (partly) {
      std::vector<ListedTrack>& listed = listedAsked[k];
      listed.resize(kTrackCount);
      mending = [&listed](int t, DecodedTrack&, const ListedTrack& track) {
        if (inTrackTable(t)) listed[static_cast<std::size_t>(t)] = track;
      };
    }
    const bool opened = openImage(*images.back(), paths[k], &info.recognition, asked, mending,
                                  alone || partly ? readFirst : std::vector<int>{});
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
    const DiskChoice choice = takeDisk(*images.back(), chooseDisk);
    info.wanted = choice.wanted;
    info.disk = choice.disk;
    result.identities.push_back(images.back()->identity());
    result.reads.push_back(std::move(info));
  }
  // Of several reads, one that is no disk image at all is named, never taken
  // for a disk that differs; the caller knows by then whether any other is
  // one it wants.
  for (std::size_t k = 0; k < result.reads.size(); ++k) {
    const ImageRecognition& recognition = result.reads[k].recognition;
    if (recognition.kind != ImageRecognition::Kind::kNone || !several) {
      result.anyWanted = result.anyWanted || result.reads[k].wanted;
    }
  }
  for (std::size_t k = 0; k < result.reads.size() && several; ++k) {
    if (result.reads[k].recognition.kind == ImageRecognition::Kind::kNone) {
      result.outcome = MergedReads::Outcome::kNotAnImage;
      result.failedRead = static_cast<int>(k) + 1;
      return result;
    }
  }
  if (!several && !layOutAlways && !mayBeRebuilt(result.reads.front().recognition)) {
    result.image = std::move(images.front());
    return result;
  }
  // Every copy of every read together within one bound.
  std::uint64_t budget = kMaxMergedCopies;
  // Every read's records of `which` tracks (every track when empty).
  const auto gather = [&](const std::vector<bool>& which) {
    for (std::size_t k = 0; k < paths.size(); ++k) {
      if (!gatherRead(*images[k], result.reads[k].recognition, static_cast<int>(k), which, disks[k], budget)) {
        result.openError = 0;
        result.failure = "with the reads before it, its sector copies pass the " +
                         withThousands(kMaxMergedCopies >> 20) + " MiB that several reads may hold together";
        result.outcome = MergedReads::Outcome::kCannotOpen;
        result.failedRead = static_cast<int>(k) + 1;
        return false;
      }
    }
    return true;
  };
  if (!gather(firstTracks)) return result;
  std::vector<std::vector<MergeSlot>> tracks(kTrackCount);
  for (int t = 0; t < kTrackCount; ++t) tracks[static_cast<std::size_t>(t)] = mergeTrack(disks, t);
  bool agree = !several || readsAgree(paths.size(), tracks, result.disagreement);
  if (!agree && partly && result.disagreement.noCommonSector) {
    // The tracks read first link no read to the others: the rest of every
    // read may, as it does for d88info.
    std::vector<bool> rest(kTrackCount);
    for (std::size_t t = 0; t < rest.size(); ++t) rest[t] = !firstTracks[t];
    if (!gather(rest)) return result;
    for (int t = 0; t < kTrackCount; ++t) tracks[static_cast<std::size_t>(t)] = mergeTrack(disks, t);
    result.disagreement = ReadsDisagreement{};
    agree = readsAgree(paths.size(), tracks, result.disagreement);
  }
  for (std::size_t k = 0; k < images.size(); ++k) {
    const TrackSource* source = images[k]->trackSource();
    result.reads[k].tracksDecoded = source != nullptr ? source->tracksDecoded() : -1;
  }
  if (!agree) {
    result.outcome = MergedReads::Outcome::kDisagree;
    return result;
  }
  DecodedDisk merged;
  {
    // The disk's own name where a read has one, the same whatever the
    // reads' order.
    std::vector<std::string> names;
    std::vector<std::uint8_t> media;
    for (const ReadDisk& disk : disks) {
      if (disk.namedByItself) names.push_back(disk.name);
      media.push_back(disk.media);
    }
    if (names.empty()) {
      for (const ReadDisk& disk : disks) names.push_back(disk.name);
    }
    merged.name = mostCommon(names);
    merged.mediaType = mostCommon(media);
  }
  const std::vector<ReadInfo>& infos = result.reads;
  PllReads pll([&infos, &listedAsked](std::size_t k, int t) {
    const ListedTrack* listed = listedTrackOf(infos[k], listedAsked[k], t);
    return listed == nullptr ? std::vector<DecodedTrack>{} : decodedWithEachSetting(*listed);
  });
  std::vector<bool> rereadable;
  for (std::size_t k = 0; k < result.reads.size(); ++k) {
    rereadable.push_back(result.reads[k].recognition.flux != nullptr || !listedAsked[k].empty());
  }
  bool changed = several || layOutAlways;
  for (int t = 0; t < kTrackCount; ++t) {
    if (tracks[static_cast<std::size_t>(t)].empty()) continue;
    DecodedTrack track;
    track.cylinder = cylinderOfTrack(t);
    track.head = headOfTrack(t);
    for (const MergeSlot& slot : tracks[static_cast<std::size_t>(t)]) {
      MergedSector where{t, slot.first.c, slot.first.h, slot.first.r, slot.first.n, {}};
      track.sectors.push_back(chooseSector(slot, t, rereadable, pll, where.source, changed));
      track.sectors.back().source = where.source;
      result.sectors.push_back(where);
    }
    merged.tracks.push_back(std::move(track));
  }
  if (!changed) {
    result.image = std::move(images.front());
    return result;
  }
  std::string problem;
  result.image = std::make_unique<D88Image>();
  if (!openOnDisk(*result.image, std::move(merged), result.identities.front(), result.disk, problem)) {
    result.outcome = MergedReads::Outcome::kCannotOpen;
    result.failure = problem;
    result.failedRead = 1;
    return result;
  }
  result.image->selectDisk(0);
  result.relaidOut = true;
  return result;
}
