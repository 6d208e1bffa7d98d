// A flux image decoded whole, its tracks on several threads at once, is the
// disk its tracks make decoded one at a time: every track's sectors, copies
// from each revolution and notes, in file order, whatever the threads'
// order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flux_damage.h"
#include "flux_track_number.h"
#include "image_format.h"
#include "scp_writer.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;

std::string sectorText(const DecodedSector& s) {
  return std::to_string(s.c) + "/" + std::to_string(s.h) + "/" + std::to_string(s.r) + "/" + std::to_string(s.n) +
         " density " + std::to_string(s.density) + " deleted " + std::to_string(s.deleted) + " status " +
         std::to_string(s.status) + " revolution " + std::to_string(s.revolution) + " crc " +
         std::to_string(s.crcCarried) + " " + std::to_string(s.storedDataCrc) + " data " +
         std::string(s.data.begin(), s.data.end()) + "\n";
}

// Everything the decode says of one track, one line per fact; the copies
// read from each revolution too unless `copies` is false.
std::string trackText(const DecodedTrack& track, bool copies = true) {
  std::string text = "track " + std::to_string(track.cylinder) + "/" + std::to_string(track.head) + " rate " +
                     std::to_string(track.dataRateKbps) + "\n";
  for (const DecodedSector& s : track.sectors) text += "sector " + sectorText(s);
  if (copies) {
    for (const DecodedSector& s : track.revolutionCopies) text += "copy " + sectorText(s);
  }
  for (const std::string& note : track.notes) text += "note " + note + "\n";
  return text;
}

TEST(FluxTracksTogether, DecodeAsEachTrackDecodedAlone) {
  fixture::FluxOptions clean;
  clean.revolutions = 3;
  fixture::FluxOptions spoiled = clean;
  // Sectors no revolution, or only a later one, read cleanly: the notes
  // and the choice differ from track to track.
  spoiled.spoils = {{17, 0, 4, {0, 1, 2}}, {12, 1, 2, {0}}, {2, 0, 1, {0, 1}}};
  fixture::FluxOptions continuous = clean;
  continuous.continuous = true;
  const struct Case {
    const char* what;
    Bytes file;
    bool laterRevolution;  // some sector is taken from a revolution after the first
  } cases[] = {
      {"clean revolutions", fixture::scpImage(fixture::toolDisk(), {}, clean), false},
      {"sectors spoiled in some revolutions", fixture::scpImage(fixture::toolDisk(), {}, spoiled), true},
      {"one continuous stream", fixture::scpImage(fixture::toolDisk(), {}, continuous), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedDisk whole;
    std::string problem;
    ASSERT_TRUE(decodeScp(c.file.data(), c.file.size(), whole, problem)) << problem;
    ASSERT_GT(whole.tracks.size(), 40u);
    std::string together, alone;
    for (const DecodedTrack& track : whole.tracks) together += trackText(track);
    for (const DecodedTrack& track : whole.tracks) {
      // One track asked for: decoded on the calling thread, nothing beside it.
      DecodedDisk one;
      ASSERT_TRUE(decodeScpWithPll(c.file.data(), c.file.size(), FluxPllSettings{}, one, problem,
                                   fluxTrackNumber(track.cylinder, track.head)))
          << problem;
      ASSERT_EQ(one.tracks.size(), 1u);
      alone += trackText(one.tracks.front());
    }
    EXPECT_EQ(together, alone);
    EXPECT_EQ(together.find(" from revolution ") != std::string::npos, c.laterRevolution);
  }
}

// A track whose first two revolutions read every sector alike and cleanly
// is taken from those two alone: the disk decoded so is the disk decoded
// from every revolution, sector for sector, with the same notes, on clean
// reads by every kind of drive and on reads damaged in the first, the
// second, both, the third or every revolution, or missing sectors whole in
// the first two. What a cut, the report and the
// conversion make of a disk is made from these alone (the copies of the
// later revolutions serve only a sector none read cleanly, whose track is
// read whole).
TEST(FluxTracksTogether, TheFirstTwoRevolutionsDecodeAsEveryRevolution) {
  const auto drive = [](int revolutions) {
    fixture::FluxOptions options;
    options.revolutions = revolutions;
    return options;
  };
  std::vector<std::pair<std::string, fixture::FluxOptions>> drives = {
      {"a steady drive, 5 revolutions", drive(5)},
      {"a steady drive, 3 revolutions", drive(3)},
      {"a steady drive, 2 revolutions", drive(2)},
      {"an unsteady drive", fixture::unsteadyDrive(3)},
  };
  fixture::FluxOptions options = fixture::unsteadyDrive(3);
  options.continuous = true;
  drives.push_back({"one continuous stream", options});
  options = drive(3);
  options.indexJitterNs = 3000;
  options.walkPermille = 20;
  options.walkStepPermille = 5;
  options.resolution = 1;
  drives.push_back({"a wandering drive, index jitter, 50 ns ticks", options});
  options = drive(3);
  options.heads = 1;
  drives.push_back({"one side", options});
  // Damaged reads: the sector's data spoiled in these revolutions.
  const std::vector<std::pair<std::string, std::vector<int>>> spoiledIn = {
      {"the first", {0}}, {"the second", {1}}, {"the first two", {0, 1}}, {"the third", {2}},
      {"every one", {0, 1, 2}}};
  for (const auto& [which, revolutions] : spoiledIn) {
    options = fixture::unsteadyDrive(3);
    options.spoils = {{17, 0, 4, revolutions}, {11, 1, 2, revolutions}};
    drives.push_back({"17/0/4 and 11/1/2 spoiled in " + which + " revolution", options});
  }
  options = fixture::unsteadyDrive(3);
  options.noise = {{12, 0, 30000, 31000}};
  drives.push_back({"noise on 12/0", options});
  options = fixture::unsteadyDrive(3);
  // Bad flux in the data of 24/1/3 in the first two revolutions, each time
  // other bits, as the sample generator damages a read.
  options.alter = [](int revolution, fixture::TrackCells& track) {
    if (revolution < 2 && track.cylinder == 12 && track.head == 0) {
      fixture::readAsBadFlux(track, 3, 100, 8, 77u + static_cast<std::uint32_t>(revolution));
    }
  };
  drives.push_back({"bad flux in the first two revolutions", options});
  // 12/1/3's ID and 17/1/1's (the first after the index) not read at all in
  // the first two revolutions, read in the third: silence where their
  // marks were.
  options = drive(3);
  options.alter = [](int revolution, fixture::TrackCells& track) {
    if (revolution >= 2) return;
    const int r = track.cylinder == 12 && track.head == 1 ? 3 : track.cylinder == 17 && track.head == 1 ? 1 : 0;
    if (r == 0) return;
    const std::size_t data = fixture::dataFieldCell(track, r);
    for (std::size_t cell = data - 800; cell < data - 620; ++cell) {
      track.packed[cell >> 3] = static_cast<std::uint8_t>(track.packed[cell >> 3] & ~(0x80 >> (cell & 7)));
    }
  };
  drives.push_back({"two IDs missed whole in the first two revolutions", options});

  // The sample disk read by every drive; the disk of every kind of record
  // (FM, deleted marks, CRC errors, a missing sector, sizes 128 to 2,048)
  // by the first few.
  const std::vector<std::pair<std::string, fixture::DiskBuilder>> disks = {
      {"sample", fixture::toolDisk()}, {"records", fixture::recordsDisk(true)}};
  int firstTwoOnly = 0, later = 0;
  for (const auto& [diskName, disk] : disks) {
    for (std::size_t d = 0; d < (diskName == "sample" ? drives.size() : 5); ++d) {
      const auto& [driveName, flux] = drives[d];
      SCOPED_TRACE(diskName + ", " + driveName);
      Bytes file;
      try {
        file = fixture::scpImage(disk, {}, flux);
      } catch (const std::runtime_error&) {
        continue;  // damage on a track this disk does not hold
      }
      DecodedDisk firstTurns, every;
      std::string problem;
      const bool whole = decodeScp(file.data(), file.size(), firstTurns, problem);
      FluxPllSettings everyRevolution;
      everyRevolution.everyRevolution = true;
      std::string everyProblem;
      EXPECT_EQ(decodeScpWithPll(file.data(), file.size(), everyRevolution, every, everyProblem), whole);
      EXPECT_EQ(problem, everyProblem);
      EXPECT_EQ(firstTurns.format, every.format);
      EXPECT_EQ(firstTurns.notes, every.notes);
      std::string a, b;
      for (const DecodedTrack& track : firstTurns.tracks) {
        a += trackText(track, false);
        int most = 0;
        for (const DecodedSector& copy : track.revolutionCopies) most = std::max(most, copy.revolution + 1);
        (most == 2 && flux.revolutions > 2 ? firstTwoOnly : later) += 1;
      }
      for (const DecodedTrack& track : every.tracks) b += trackText(track, false);
      EXPECT_EQ(a, b);
      if (driveName.find("missed whole") != std::string::npos && diskName == "sample") {
        EXPECT_NE(a.find("R3 from revolution 3"), std::string::npos);
        EXPECT_NE(a.find("R1 from revolution 3"), std::string::npos);
      }
    }
  }
  // Both ways were taken, many times.
  EXPECT_GT(firstTwoOnly, 500);
  EXPECT_GT(later, 50);
}

}  // namespace
