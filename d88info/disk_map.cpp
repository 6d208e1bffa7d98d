#include "disk_map.h"

#include <algorithm>
#include <cctype>

#include "cutting_plan.h"
#include "d88_layout.h"
#include "report_forms.h"

namespace {

// Cells drawn of one track: a real track holds a few dozen sectors at most,
// a hostile one up to 65,535.
constexpr int kMaxCellsPerTrack = 64;
// The widest a sector is drawn, in bytes: the largest size code a real
// sector has (a larger one names no length at all).
constexpr std::uint32_t kMaxDrawnSize = 8192;

std::uint32_t drawnSize(int n) {
  return std::min<std::uint32_t>(D88Image::nominalLength(static_cast<std::uint8_t>(n)), kMaxDrawnSize);
}

MapOutcome recoveredBy(SectorMethod method) {
  switch (method) {
    case SectorMethod::kPll: return MapOutcome::kPll;
    case SectorMethod::kMajority: return MapOutcome::kMajority;
    case SectorMethod::kRecombined: return MapOutcome::kRecombined;
    case SectorMethod::kClean: return MapOutcome::kClean;
    case SectorMethod::kNone: return MapOutcome::kReadError;
  }
  return MapOutcome::kReadError;
}

std::string idText(int c, int h, int r, int n) {
  return std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r) + "/" + std::to_string(n);
}

// Whether `line` holds `words` as a whole: no digit or slash of an ID
// or number runs on into it on either side.
bool holds(const std::string& line, const std::string& words) {
  const auto joins = [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0 || ch == '/'; };
  for (std::size_t at = line.find(words); at != std::string::npos; at = line.find(words, at + 1)) {
    const bool before = at > 0 && joins(line[at - 1]);
    const bool after = at + words.size() < line.size() && joins(line[at + words.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// The lines of report[range), each without its line end.
std::vector<std::string> linesOf(const std::string& report, const TextRange& range) {
  std::vector<std::string> lines;
  const auto size = static_cast<long>(report.size());
  long at = std::max(0L, range.from);
  const long to = std::min(size, range.to);
  while (at < to) {
    long end = at;
    while (end < to && report[static_cast<std::size_t>(end)] != '\n') ++end;
    lines.push_back(report.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)));
    at = end + 1;
  }
  return lines;
}

std::string numberOrNull(bool given, int value) { return given ? std::to_string(value) : "null"; }

}  // namespace

const char* mapOutcomeName(MapOutcome outcome) {
  switch (outcome) {
    case MapOutcome::kClean: return "clean";
    case MapOutcome::kPll: return "pll";
    case MapOutcome::kMajority: return "majority";
    case MapOutcome::kRecombined: return "recombined";
    case MapOutcome::kReadError: return "read-error";
    case MapOutcome::kShort: return "short";
    case MapOutcome::kMissing: return "missing";
  }
  return "";
}

long DiskMapSink::at() const {
  const long offset = std::ftell(out_);
  return offset < 0 ? 0 : offset;
}

void DiskMapSink::image(const ImageFacts& facts) {
  facts_ = facts;
  text_.image(facts);
}

void DiskMapSink::disk(const DiskFacts& facts) {
  text_.disk(facts);
  disks_.emplace_back();
  disks_.back().disk = facts.index;
}

void DiskMapSink::track(const TrackFacts& facts) {
  MapTrack track;
  track.track = facts.index;
  track.text.from = at();
  text_.track(facts);
  track.text.to = at();
  if (disks_.empty()) return;
  DiskMap& disk = disks_.back();
  // A track not walked has no cells, but its lines (a decoder's notes of
  // finding no sector, say) are those of the missing sectors drawn on it.
  if (!facts.read) {
    disk.tracks.push_back(track);
    return;
  }
  track.sectors = facts.walk.sectors;
  track.shown = std::min(facts.listed, kMaxCellsPerTrack);
  const std::vector<const SectorSource*> sources = sourcesOfTrack(facts_, facts.index);
  std::uint32_t x = 0;
  for (int i = 0; i < track.shown; ++i) {
    const D88Image::SectorInfo& record = facts.records[i];
    MapCell cell;
    cell.track = facts.index;
    cell.place = i;
    cell.c = record.c;
    cell.h = record.h;
    cell.r = record.r;
    cell.n = record.n;
    cell.x = x;
    cell.size = drawnSize(record.n);
    x += cell.size;
    const auto index = static_cast<std::size_t>(i);
    if (index < sources.size() && sourceIsTold(facts_, *sources[index])) {
      cell.sourced = true;
      cell.source = *sources[index];
    }
    const std::uint64_t dataEnd = std::uint64_t{record.headerOffset} + kSectorHeaderSize + record.dataSize;
    if (cell.sourced && cell.source.method != SectorMethod::kClean) {
      cell.outcome = recoveredBy(cell.source.method);
    } else if (statusReportsReadError(record.status)) {
      cell.outcome = MapOutcome::kReadError;
    } else if (dataEnd > facts_.fileSize) {
      cell.outcome = MapOutcome::kShort;
    }
    disk.cells.push_back(cell);
  }
  disk.tracks.push_back(track);
}

void DiskMapSink::diskEnd(const std::vector<std::string>& warnings) { text_.diskEnd(warnings); }

void DiskMapSink::check(const CheckFacts& facts) {
  TextRange range;
  range.from = at();
  text_.check(facts);
  range.to = at();
  map_ = DiskMap{};
  if (!facts.anyDisk) return;
  for (DiskMap& disk : disks_) {
    if (disk.disk == facts.disk) map_ = std::move(disk);
  }
  disks_.clear();
  map_.anyDisk = true;
  map_.disk = facts.disk;
  map_.severalReads = severalReads(facts_);
  map_.check = range;
  std::vector<MapCell> missing;
  for (std::size_t b = 0; b < facts.blocks.size(); ++b) {
    for (const SectorCheck& sector : facts.blocks[b].sectors) {
      const auto same = [&sector](const MapCell& cell) {
        return cell.track == sector.track && cell.c == sector.c && cell.h == sector.h && cell.r == sector.r &&
               cell.n == sector.n;
      };
      if (sector.state == SectorCheck::State::kMissing) {
        if (std::any_of(missing.begin(), missing.end(), same)) continue;
        MapCell cell;
        cell.track = sector.track;
        cell.c = sector.c;
        cell.h = sector.h;
        cell.r = sector.r;
        cell.n = sector.n;
        cell.outcome = MapOutcome::kMissing;
        cell.size = drawnSize(sector.n);
        cell.block = static_cast<int>(b);
        missing.push_back(cell);
        continue;
      }
      // The record the cutter read is the first of its ID on the track.
      const auto found = std::find_if(map_.cells.begin(), map_.cells.end(), same);
      if (found == map_.cells.end()) continue;
      if (found->block < 0) found->block = static_cast<int>(b);
      if (sector.state == SectorCheck::State::kShort && found->outcome == MapOutcome::kClean) {
        found->outcome = MapOutcome::kShort;
      }
    }
  }
  // A missing sector is drawn after its track's records, in the order the
  // blocks need them; a track the image lacks altogether is drawn for them.
  for (MapCell& cell : missing) {
    std::uint32_t end = 0;
    for (const MapCell& other : map_.cells) {
      if (other.track == cell.track) end = std::max(end, other.x + other.size);
    }
    cell.x = end;
    map_.cells.push_back(cell);
    const bool drawn = std::any_of(map_.tracks.begin(), map_.tracks.end(),
                                   [&cell](const MapTrack& track) { return track.track == cell.track; });
    if (!drawn) {
      MapTrack track;
      track.track = cell.track;
      map_.tracks.push_back(track);
    }
  }
  std::stable_sort(map_.cells.begin(), map_.cells.end(),
                   [](const MapCell& a, const MapCell& b) { return a.track < b.track; });
  std::stable_sort(map_.tracks.begin(), map_.tracks.end(),
                   [](const MapTrack& a, const MapTrack& b) { return a.track < b.track; });
}

std::string diskMapJson(const DiskMap& map, const std::string& report) {
  if (!map.anyDisk) return "null";
  std::string out = "{\"disk\":" + std::to_string(map.disk) +
                    ",\"several_reads\":" + (map.severalReads ? "true" : "false") + ",\"blocks\":[";
  for (int b = 0; b < kPlannedBlockCount; ++b) out += (b > 0 ? "," : "") + jsonText(kCuttingPlan[b].name);
  out += "],\"tracks\":[";
  for (std::size_t t = 0; t < map.tracks.size(); ++t) {
    const MapTrack& track = map.tracks[t];
    out += (t > 0 ? ",{\"track\":" : "{\"track\":") + std::to_string(track.track) +
           ",\"row\":" + std::to_string(track.track / 2) + ",\"side\":" + std::to_string(track.track % 2) +
           ",\"sectors\":" + std::to_string(track.sectors) + ",\"shown\":" + std::to_string(track.shown) + "}";
  }
  out += "],\"cells\":[";
  const std::vector<std::string> checkLines = linesOf(report, map.check);
  std::size_t t = 0;
  for (std::size_t k = 0; k < map.cells.size(); ++k) {
    const MapCell& cell = map.cells[k];
    while (t < map.tracks.size() && map.tracks[t].track < cell.track) ++t;
    const std::string id = idText(cell.c, cell.h, cell.r, cell.n);
    std::vector<std::string> lines;
    if (t < map.tracks.size() && map.tracks[t].track == cell.track) {
      const std::vector<std::string> trackLines = linesOf(report, map.tracks[t].text);
      for (std::size_t i = 0; i < trackLines.size(); ++i) {
        if (i == 0 || holds(trackLines[i], id)) lines.push_back(trackLines[i]);
      }
    }
    const std::string onTrack = std::to_string(cell.track) + " " + id;
    for (const std::string& line : checkLines) {
      if (holds(line, onTrack)) lines.push_back(line);
    }
    const bool read = cell.sourced && map.severalReads;
    out += (k > 0 ? ",{\"track\":" : "{\"track\":") + std::to_string(cell.track) +
           ",\"row\":" + std::to_string(cell.track / 2) + ",\"side\":" + std::to_string(cell.track % 2) +
           ",\"place\":" + numberOrNull(cell.place >= 0, cell.place) + ",\"c\":" + std::to_string(cell.c) +
           ",\"h\":" + std::to_string(cell.h) + ",\"r\":" + std::to_string(cell.r) + ",\"n\":" + std::to_string(cell.n) +
           ",\"outcome\":\"" + mapOutcomeName(cell.outcome) + "\",\"x\":" + std::to_string(cell.x) +
           ",\"size\":" + std::to_string(cell.size) + ",\"read\":" + numberOrNull(read, cell.source.read) +
           ",\"revolution\":" + numberOrNull(cell.sourced && cell.source.revolution >= 0, cell.source.revolution + 1) +
           ",\"method\":" +
           (cell.sourced ? "\"" + std::string(sectorMethodName(cell.source.method)) + "\"" : std::string("null")) +
           ",\"block\":" + std::to_string(cell.block) + ",\"lines\":[";
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "," : "") + jsonText(lines[i]);
    out += "]}";
  }
  return out + "]}";
}
