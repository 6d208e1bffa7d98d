// The page's map of the disk, held cell by cell against what the built
// d88info says of the same input in --json (and, for each cell's lines, in
// its text report): the sample, a damaged copy, and two damaged reads
// merged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "flux_damage.h"
#include "json_value.h"
#include "page_run.h"
#include "program_run.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::JsonValue;

// The sectors each block of the plan is read from, in plan order, as
// (track, R): every one of size code 3, at C = track / 2, H = track % 2.
const std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> kBlocks = {
    {"INIT", {{2, 1}}},
    {"OPMDRV", {{34, 3}, {34, 4}, {34, 5}, {35, 1}}},
    {"MUS00", {{23, 2}, {23, 3}}},
    {"MUS01", {{23, 4}, {23, 5}}},
    {"MUS02", {{24, 1}, {24, 2}}},
    {"MUS03", {{24, 3}, {24, 4}}},
    {"MUS04", {{24, 5}, {25, 1}}},
    {"MUS05", {{25, 2}, {25, 3}}},
    {"MUS06", {{25, 4}, {25, 5}}},
    {"MUS07", {{26, 1}, {26, 2}}},
};
constexpr int kPlanN = 3;
// The statuses that say the drive could not read a sector's data.
const std::set<std::int64_t> kReadErrorStatuses = {0xA0, 0xB0, 0xE0, 0xF0};

std::string idOf(std::int64_t c, std::int64_t h, std::int64_t r, std::int64_t n) {
  return std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r) + "/" + std::to_string(n);
}

// A cell as the test compares it: where it is, what it is, where from.
struct Cell {
  std::int64_t track = 0, place = -1;
  std::string id, outcome, method;  // method "" for none
  std::int64_t read = 0, revolution = 0;  // 0 for none
  std::int64_t block = -1;
};

std::string describe(const Cell& cell) {
  std::ostringstream out;
  out << "track " << cell.track << " place " << cell.place << " " << cell.id << " " << cell.outcome << " read "
      << cell.read << " revolution " << cell.revolution << " method '" << cell.method << "' block " << cell.block;
  return out.str();
}

std::int64_t intOr0(const JsonValue& value) { return value.isNull() ? 0 : value.asInt(); }

// The cells d88info's JSON report says there are: every sector of the
// checked disk's tracks, and each sector a block's run reached that is
// missing, with the block it belongs to by the plan.
std::vector<Cell> cellsOfReport(const JsonValue& report, bool severalReads) {
  const JsonValue& check = report.at("check");
  const JsonValue& disk = report.at("disks").items().at(static_cast<std::size_t>(check.at("disk").asInt()));
  std::vector<Cell> cells;
  for (const JsonValue& track : disk.at("tracks").items()) {
    const std::vector<JsonValue>& sectors = track.at("sectors").items();
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const JsonValue& s = sectors[i];
      Cell cell;
      cell.track = track.at("index").asInt();
      cell.place = static_cast<std::int64_t>(i);
      cell.id = idOf(s.at("c").asInt(), s.at("h").asInt(), s.at("r").asInt(), s.at("n").asInt());
      cell.outcome = kReadErrorStatuses.count(s.at("status").asInt()) > 0 ? "read-error" : "clean";
      if (s.has("source")) {
        const JsonValue& source = s.at("source");
        cell.method = source.at("method").asString();
        if (cell.method == "none") cell.outcome = "read-error";
        if (cell.method != "clean" && cell.method != "none") cell.outcome = cell.method;
        if (severalReads) cell.read = source.at("read").asInt();
        cell.revolution = intOr0(source.at("revolution"));
      }
      cells.push_back(cell);
    }
  }
  // Each sector of the plan belongs to its block; one its track does not
  // hold is missing, drawn after the track's records.
  const std::vector<JsonValue>& blocks = check.at("blocks").items();
  std::vector<Cell> missing;
  for (std::size_t b = 0; b < kBlocks.size(); ++b) {
    EXPECT_EQ(blocks.at(b).at("name").asString(), kBlocks[b].first);
    for (const std::pair<int, int>& sector : kBlocks[b].second) {
      const int track = sector.first, r = sector.second;
      const std::string id = idOf(track / 2, track % 2, r, kPlanN);
      const auto held = std::find_if(cells.begin(), cells.end(),
                                     [&](const Cell& cell) { return cell.track == track && cell.id == id; });
      if (held != cells.end()) {
        held->block = static_cast<std::int64_t>(b);
        continue;
      }
      Cell cell;
      cell.track = track;
      cell.id = id;
      cell.outcome = "missing";
      cell.block = static_cast<std::int64_t>(b);
      missing.push_back(cell);
    }
  }
  for (const Cell& cell : missing) {
    auto after = cells.begin();
    while (after != cells.end() && after->track <= cell.track) ++after;
    cells.insert(after, cell);
  }
  return cells;
}

Cell cellOfMap(const JsonValue& cell) {
  Cell got;
  got.track = cell.at("track").asInt();
  got.place = cell.at("place").isNull() ? -1 : cell.at("place").asInt();
  got.id = idOf(cell.at("c").asInt(), cell.at("h").asInt(), cell.at("r").asInt(), cell.at("n").asInt());
  got.outcome = cell.at("outcome").asString();
  got.method = cell.at("method").isNull() ? "" : cell.at("method").asString();
  got.read = intOr0(cell.at("read"));
  got.revolution = intOr0(cell.at("revolution"));
  got.block = cell.at("block").asInt();
  return got;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A flux read of the sample whose sector 17/0/4 reads wrong in every
// revolution, a different bit each time: no revolution holds it cleanly.
Bytes unsteadyFluxRead() {
  fixture::FluxOptions flux = fixture::unsteadyDrive(3);
  flux.alter = [](int revolution, fixture::TrackCells& track) {
    if (track.cylinder == 17 && track.head == 0) fixture::flipDataBit(track, 4, 100 + 200 * revolution, revolution);
  };
  return fixture::scpImage(fixture::toolDisk(), {}, flux);
}

DiskBuilder damagedDisk() {
  DiskBuilder disk = fixture::toolDisk();
  disk.sector(34, 3).r = 9;  // OPMDRV's first sector relabelled, as in the README
  return disk;
}

struct Case {
  const char* what;
  std::function<std::vector<std::pair<std::string, Bytes>>()> reads;
  // Cells that must be there, so that the comparison shows something.
  int missing;
  int readErrors;
  bool recovered;   // some cell recovered from its copies
  bool laterRead;   // some cell taken from read 2
};

TEST(PageMap, EveryCellIsWhatD88infoSaysOfItsSector) {
  const std::vector<Case> cases = {
      {"the sample", [] { return std::vector<std::pair<std::string, Bytes>>{{"sample.d88", fixture::toolDisk().build()}}; },
       0, 0, false, false},
      {"a damaged copy",
       [] {
         // And a sector of MUS02 recorded as read with a data CRC error.
         DiskBuilder disk = damagedDisk();
         disk.sector(24, 2).status = 0xB0;
         return std::vector<std::pair<std::string, Bytes>>{{"damaged.d88", disk.build()}};
       },
       1, 1, false, false},
      {"two damaged reads merged",
       [] {
         // The first lacks OPMDRV's first sector and holds its second
         // marked unreadable; the second read every revolution of that one wrong.
         DiskBuilder first = damagedDisk();
         first.sector(34, 4).status = 0xB0;
         return std::vector<std::pair<std::string, Bytes>>{{"first.d88", first.build()},
                                                          {"second.scp", unsteadyFluxRead()}};
       },
       0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fixture::ScratchDir scratch;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.reads()) {
      fixture::writeFile(scratch.file(name), bytes);
      names.push_back(name);
    }
    const bool several = names.size() > 1;
    std::vector<std::string> arguments{"d88info", "--json"};
    if (several) arguments.emplace_back("--reads");
    arguments.insert(arguments.end(), names.begin(), names.end());
    const fixture::RunResult json = fixture::runProgram(D88INFO_PATH, arguments, scratch.path());
    ASSERT_EQ(json.status, 0) << json.err;
    arguments.erase(arguments.begin() + 1);
    const fixture::RunResult text = fixture::runProgram(D88INFO_PATH, arguments, scratch.path());
    ASSERT_EQ(text.status, 0) << text.err;

    // The page's run on the same files, named as d88info was given them.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    PageRun run;
    const bool opened = run.open(names);
    std::FILE* out = std::fopen("report", "wb");
    long checkStart = 0;
    const int status = out != nullptr ? run.report(out, checkStart) : -1;
    if (out != nullptr) std::fclose(out);
    const Bytes reportBytes = fixture::readFile("report");
    const std::string mapText = run.map(std::string(reportBytes.begin(), reportBytes.end()));
    run.close();
    std::filesystem::current_path(before);
    ASSERT_TRUE(opened);
    ASSERT_EQ(status, 0);
    const JsonValue map = JsonValue::parse(mapText);

    const JsonValue report = JsonValue::parse(json.out);
    EXPECT_EQ(map.at("disk").asInt(), report.at("check").at("disk").asInt());
    EXPECT_EQ(map.at("several_reads").asBool(), several);
    ASSERT_EQ(map.at("blocks").items().size(), kBlocks.size());
    for (std::size_t b = 0; b < kBlocks.size(); ++b) EXPECT_EQ(map.at("blocks").items()[b].asString(), kBlocks[b].first);

    const std::vector<Cell> want = cellsOfReport(report, several);
    const std::vector<JsonValue>& cells = map.at("cells").items();
    ASSERT_EQ(cells.size(), want.size());
    const std::vector<std::string> reportLines = linesOf(text.out);
    const std::set<std::string> textLines(reportLines.begin(), reportLines.end());
    int missing = 0, readErrors = 0;
    bool recovered = false, laterRead = false;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const Cell got = cellOfMap(cells[k]);
      EXPECT_EQ(describe(got), describe(want[k])) << "cell " << k;
      missing += got.outcome == "missing";
      readErrors += got.outcome == "read-error";
      recovered = recovered || got.outcome == "majority" || got.outcome == "recombined" || got.outcome == "pll";
      laterRead = laterRead || got.read == 2;
      // Drawn across its track as long as its size code makes it.
      EXPECT_EQ(cells[k].at("size").asInt(), 128 << cells[k].at("n").asInt()) << describe(got);
      EXPECT_EQ(cells[k].at("row").asInt(), got.track / 2);
      EXPECT_EQ(cells[k].at("side").asInt(), got.track % 2);
      // Its lines are the report's: the track's own line first, and one
      // naming it wherever it is not simply read cleanly in read 1, or a
      // block or the check of the boot sector needs it.
      std::vector<std::string> lines;
      for (const JsonValue& line : cells[k].at("lines").items()) {
        lines.push_back(line.asString());
        EXPECT_EQ(textLines.count(line.asString()), 1u) << describe(got) << ": " << line.asString();
      }
      ASSERT_FALSE(lines.empty()) << describe(got);
      EXPECT_EQ(lines[0].rfind("  track " + std::to_string(got.track) + " at ", 0), 0u) << lines[0];
      const bool boot = got.track == 0 && got.id == "0/0/1/1";
      const bool told = got.outcome != "clean" || got.read > 1 || got.block >= 0 || boot;
      const bool named = std::any_of(lines.begin() + 1, lines.end(), [&got](const std::string& line) {
        return line.find(" " + got.id) != std::string::npos;
      });
      EXPECT_EQ(named, told) << describe(got);
      if (got.block >= 0) {
        const std::string sectorLine = "    track " + std::to_string(got.track) + " " + got.id + ": ";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&sectorLine](const std::string& line) { return line.rfind(sectorLine, 0) == 0; }))
            << describe(got);
      }
    }
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(readErrors, c.readErrors);
    EXPECT_EQ(recovered, c.recovered);
    EXPECT_EQ(laterRead, c.laterRead);
  }
}

// The map of one file, as the page gets it.
JsonValue mapOf(const Bytes& image, const std::string& name = "image") {
  const fixture::ScratchDir scratch;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  fixture::writeFile(name, image);
  PageRun run;
  run.open({name});
  std::FILE* out = std::fopen("report", "wb");
  long checkStart = 0;
  if (out != nullptr) {
    run.report(out, checkStart);
    std::fclose(out);
  }
  const Bytes report = fixture::readFile("report");
  const std::string map = run.map(std::string(report.begin(), report.end()));
  run.close();
  std::filesystem::current_path(before);
  return JsonValue::parse(map);
}

// A hostile track is drawn only in part, and said to be so; a file with no
// disk has no map; a disk whose blocks' tracks are all gone shows each
// sector the blocks reach as missing, on tracks drawn for them.
TEST(PageMap, IsBoundedAndDrawsWhatIsThere) {
  DiskBuilder crowded = fixture::toolDisk();
  for (int r = 0; r < 300; ++r) crowded.addSector(5, fixture::sectorRecord(2, 1, r % 256, 0, Bytes(128, 0x5A)));
  const JsonValue crowdedMap = mapOf(crowded.build());
  int onTrack5 = 0;
  for (const JsonValue& cell : crowdedMap.at("cells").items()) onTrack5 += cell.at("track").asInt() == 5;
  EXPECT_EQ(onTrack5, 64);
  bool told = false;
  for (const JsonValue& track : crowdedMap.at("tracks").items()) {
    if (track.at("track").asInt() != 5) continue;
    told = true;
    EXPECT_EQ(track.at("shown").asInt(), 64);
    EXPECT_GT(track.at("sectors").asInt(), 64);
  }
  EXPECT_TRUE(told);

  EXPECT_TRUE(mapOf(fixture::toBytes("This is a text file, not a disk image.\n")).isNull());

  DiskBuilder bare = fixture::toolDisk();
  for (const int track : {2, 34, 35}) bare.track(track).clear();
  const JsonValue bareMap = mapOf(bare.build());
  std::set<std::string> missing;
  for (const JsonValue& cell : bareMap.at("cells").items()) {
    if (cell.at("outcome").asString() != "missing") continue;
    EXPECT_TRUE(cell.at("place").isNull());
    EXPECT_GE(cell.at("block").asInt(), 0);
    missing.insert(std::to_string(cell.at("track").asInt()) + " " + std::to_string(cell.at("r").asInt()));
  }
  EXPECT_EQ(missing, (std::set<std::string>{"2 1", "34 3", "34 4", "34 5", "35 1"}));
  std::set<std::int64_t> tracks;
  for (const JsonValue& track : bareMap.at("tracks").items()) tracks.insert(track.at("track").asInt());
  EXPECT_EQ(tracks.count(2) + tracks.count(34) + tracks.count(35), 3u);

  // A flux read of whose track 34 nothing decodes: the sectors missing
  // there carry the decoder's note of it.
  fixture::FluxOptions flux = fixture::unsteadyDrive(2);
  flux.noise.push_back({17, 0, 0, 200000});
  const JsonValue noisyMap = mapOf(fixture::scpImage(fixture::toolDisk(), {}, flux), "noisy.scp");
  int noted = 0;
  for (const JsonValue& cell : noisyMap.at("cells").items()) {
    if (cell.at("track").asInt() != 34) continue;
    EXPECT_EQ(cell.at("outcome").asString(), "missing");
    const std::vector<JsonValue>& lines = cell.at("lines").items();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].asString().rfind("  note: track 34: ", 0), 0u) << lines[0].asString();
    ++noted;
  }
  EXPECT_EQ(noted, 3);
}

}  // namespace
