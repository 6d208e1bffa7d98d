// A flux read opened as the cutter opens it, its blocks' tracks laid out
// together before the blocks are read, reads as the same read whose tracks
// are laid out one by one as the runs reach them: every block's outcome and
// bytes, every record of those tracks, and no track decoded more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutting_plan.h"
#include "d88_builder.h"
#include "disk_reads.h"
#include "open_image.h"
#include "program_run.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;

// Every block as the cutter reads it, then every record of the tracks the
// plan reads, one line each.
std::string whatTheCutReads(D88Image& image) {
  std::string seen;
  std::uint8_t boot[kBootSectorLength];
  if (selectToolDisk(image, boot) < 0) return "not the disk";
  for (const PlannedBlock& block : kCuttingPlan) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block.length));
    const BlockOutcome outcome = readBlock(image, block.track, block.c, block.h, block.r, kPlanSizeCode, buffer.data(),
                                           static_cast<int>(buffer.size()));
    seen += std::string(block.name) + ": kind " + std::to_string(static_cast<int>(outcome.kind)) + " kept " +
            std::to_string(outcome.kept) + " error " + std::to_string(outcome.readErrorRecorded) + " " +
            std::string(buffer.begin(), buffer.end()) + "\n";
  }
  static D88Image::SectorInfo records[512];
  std::vector<std::uint8_t> data(8192);
  for (int track : tracksThePlanReads()) {
    const D88Image::TrackWalk walk = image.listSectorHeaders(track, records, 512);
    for (int i = 0; i < walk.sectors; ++i) {
      const D88Image::SectorInfo& r = records[i];
      const int got = image.readSector(track, r.c, r.h, r.r, r.n, data.data(), static_cast<int>(data.size()));
      seen += std::to_string(track) + ": " + std::to_string(r.c) + "/" + std::to_string(r.h) + "/" +
              std::to_string(r.r) + "/" + std::to_string(r.n) + " status " + std::to_string(r.status) + " " +
              std::string(data.begin(), data.begin() + got) + "\n";
    }
  }
  return seen;
}

TEST(TracksLaidOutAhead, ReadAsTracksLaidOutOneByOne) {
  fixture::FluxOptions clean;
  clean.revolutions = 3;
  fixture::FluxOptions spoiled = clean;
  // OPMDRV's 17/0/4 read cleanly by no revolution (rebuilt, or a read
  // error), a MUS sector only by the last, INIT's first not at all.
  spoiled.spoils = {{17, 0, 4, {0, 1, 2}}, {12, 1, 2, {0, 1}}, {1, 0, 1, {0, 1, 2}}};
  const struct Case {
    const char* what;
    Bytes read;
  } cases[] = {
      {"clean revolutions", fixture::scpImage(fixture::toolDisk(), {}, clean)},
      {"sectors spoiled in some revolutions or all", fixture::scpImage(fixture::toolDisk(), {}, spoiled)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fixture::ScratchDir dir;
    fixture::writeFile(dir.file("read.scp"), c.read);
    const std::string path = dir.file("read.scp");
    MergedReads oneByOne = mergeReads({path.c_str()}, false, {}, TrackDecoding::kWhenAsked, {}, toolDiskChoice);
    MergedReads ahead = mergeReads({path.c_str()}, false, {}, TrackDecoding::kWhenAsked, {}, toolDiskChoice);
    ASSERT_EQ(oneByOne.outcome, MergedReads::Outcome::kMerged);
    ASSERT_EQ(ahead.outcome, MergedReads::Outcome::kMerged);
    ASSERT_NE(ahead.image->trackSource(), nullptr);
    const int beforeAhead = ahead.image->trackSource()->tracksDecoded();
    // Asked twice for one, and for places outside the table: passed over.
    std::vector<int> tracks = tracksThePlanReads();
    tracks.insert(tracks.end(), {tracks.front(), -1, kTrackCount});
    ahead.image->layOutTracksAhead(tracks);
    const int laidOutAhead = ahead.image->trackSource()->tracksDecoded();
    EXPECT_GT(laidOutAhead, beforeAhead);
    const std::string read = whatTheCutReads(*oneByOne.image);
    EXPECT_EQ(whatTheCutReads(*ahead.image), read);
    EXPECT_EQ(ahead.image->trackSource()->tracksDecoded(), laidOutAhead);
    EXPECT_EQ(oneByOne.image->trackSource()->tracksDecoded(), laidOutAhead);
  }
}

// A disk read from its input has nothing to lay out.
TEST(TracksLaidOutAhead, NothingForADiskReadFromItsInput) {
  const fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), fixture::toolDisk().build());
  D88Image image;
  ASSERT_TRUE(openImage(image, dir.file("disk.d88").c_str(), nullptr, TrackDecoding::kWhenAsked));
  image.layOutTracksAhead({-1, 0, kTrackCount, 1 << 30});
  EXPECT_EQ(image.trackSource(), nullptr);
  ASSERT_TRUE(image.selectDisk(0));
  std::uint8_t boot[kBootSectorLength];
  EXPECT_TRUE(bootSectorCarriesSignature(image, boot));
}

}  // namespace
