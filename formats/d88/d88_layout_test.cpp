#include "d88_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "d88_image.h"
#include "decoded_disk_of.h"

namespace {

using fixture::Bytes;
using fixture::decodedDiskOf;
using fixture::DiskBuilder;

// A tool disk with every mark a dump can record, a short and an empty
// sector, a track that holds no sector and a last track at index 163.
DiskBuilder markedDisk() {
  DiskBuilder disk = fixture::toolDisk(40);
  disk.name("from somewhere").mediaType(0x10);
  disk.sector(34, 4).status = 0xB0;
  disk.sector(35, 1).status = 0xA0;
  disk.sector(24, 2).status = 0xF0;
  disk.sector(24, 2).data.clear();
  disk.sector(23, 2).deleted = 0x10;
  disk.sector(2, 1).density = 0x40;
  disk.sector(25, 1).data.resize(1000);
  disk.track(7).clear();
  disk.addSector(163, fixture::sectorRecord(81, 1, 1, 0, fixture::sectorPattern(163, 1, 128)));
  return disk;
}

TEST(D88Layout, IsTheD88TheBuilderWritesAndReadsBackEverySector) {
  const DiskBuilder builder = markedDisk();
  Bytes layout;
  std::vector<std::string> notes;
  std::string problem;
  ASSERT_TRUE(layOutAsD88(decodedDiskOf(builder), kMaxSpoolSize, layout, notes, problem)) << problem;
  EXPECT_TRUE(notes.empty());
  // Two writers of one layout, written apart: byte for byte the same.
  EXPECT_TRUE(layout == builder.build());

  D88Image image;
  ASSERT_TRUE(image.openMemory(layout));
  ASSERT_EQ(image.diskCount(), 1);
  ASSERT_TRUE(image.selectDisk(0));
  EXPECT_STREQ(image.diskName(), "from somewhere");
  EXPECT_EQ(image.mediaType(), 0x10);
  EXPECT_EQ(image.diskSize(), layout.size());
  for (int track = 0; track < kTrackCount; ++track) {
    const auto found = builder.tracks().find(track);
    const std::vector<fixture::SectorRecord> none;
    const auto& records = found == builder.tracks().end() ? none : found->second;
    D88Image::SectorInfo infos[32];
    const D88Image::TrackWalk walk = image.listSectorHeaders(track, infos, 32);
    ASSERT_EQ(walk.sectors, static_cast<int>(records.size())) << "track " << track;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto& want = records[i];
      const D88Image::SectorInfo& got = infos[i];
      EXPECT_EQ((std::vector<int>{got.c, got.h, got.r, got.n, got.sectorCount, got.density, got.deleted, got.status,
                                  got.dataSize}),
                (std::vector<int>{want.c, want.h, want.r, want.n, static_cast<int>(records.size()), want.density,
                                  want.deleted, want.status, static_cast<int>(want.data.size())}))
          << "track " << track << " record " << i;
      Bytes data(want.data.size() + 1, 0);
      EXPECT_EQ(image.readSector(track, want.c, want.h, want.r, want.n, data.data(), static_cast<int>(data.size())),
                static_cast<int>(want.data.size()));
      data.pop_back();
      EXPECT_TRUE(data == want.data) << "track " << track << " record " << i;
    }
  }
}

TEST(D88Layout, LeavesOutTracksWithNoPlaceAndSaysSo) {
  DecodedDisk disk = decodedDiskOf(fixture::compactToolDisk());
  const std::size_t kept = disk.tracks.size();
  DecodedTrack extra;
  extra.sectors.resize(1);
  for (auto [cylinder, head] : {std::pair{82, 0}, {81, 2}, {-1, 0}, {0, -1}, {17, 0}}) {
    extra.cylinder = cylinder;
    extra.head = head;
    disk.tracks.push_back(extra);
  }
  Bytes layout;
  std::vector<std::string> notes;
  std::string problem;
  ASSERT_TRUE(layOutAsD88(disk, kMaxSpoolSize, layout, notes, problem)) << problem;
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "the track at cylinder 82 head 0 has no place in a D88 track table; left out",
                       "the track at cylinder 81 head 2 has no place in a D88 track table; left out",
                       "the track at cylinder -1 head 0 has no place in a D88 track table; left out",
                       "the track at cylinder 0 head -1 has no place in a D88 track table; left out",
                       "a second track at cylinder 17 head 0 is left out",
                   }));
  disk.tracks.resize(kept);
  Bytes plain;
  ASSERT_TRUE(layOutAsD88(disk, kMaxSpoolSize, plain, notes, problem));
  EXPECT_TRUE(layout == plain);
}

TEST(D88Layout, RefusesWhatAD88CannotHoldBeforeAllocating) {
  const DecodedDisk tool = decodedDiskOf(fixture::compactToolDisk());
  Bytes exact;
  std::vector<std::string> notes;
  std::string problem;
  ASSERT_TRUE(layOutAsD88(tool, kMaxSpoolSize, exact, notes, problem));
  DecodedDisk longSector = tool;
  longSector.tracks[1].sectors[0].data.resize(65536);
  DecodedDisk manySectors = tool;
  manySectors.tracks[1].sectors.resize(65536);
  DecodedDisk longestSector = tool;
  longestSector.tracks[1].sectors[0].data.resize(65535);
  DecodedDisk mostSectors = tool;
  mostSectors.tracks[1].sectors.resize(65535);
  const DecodedDisk noTracks;
  struct Case {
    const char* what;
    const DecodedDisk& disk;
    std::size_t maxSize;
    bool laidOut;
    std::string problem;
  } cases[] = {
      {"exactly the bound", tool, exact.size(), true, ""},
      {"one byte beyond the bound", tool, exact.size() - 1, false,
       "the disk laid out as D88 would take more than " + std::to_string(exact.size() - 1) + " bytes"},
      {"a bound below the header", tool, 100, false, "the disk laid out as D88 would take more than 100 bytes"},
      {"no tracks, a bound of the header", noTracks, 0x2B0, true, ""},
      {"no tracks, a bound one byte short of the header", noTracks, 0x2AF, false,
       "the disk laid out as D88 would take more than 687 bytes"},
      {"a sector of 65,535 bytes", longestSector, kMaxSpoolSize, true, ""},
      {"a track of 65,535 sectors", mostSectors, kMaxSpoolSize, true, ""},
      {"a sector of 65,536 bytes", longSector, kMaxSpoolSize, false,
       "a sector of the track at cylinder 1 head 0 holds more bytes than a D88 sector can"},
      {"a track of 65,536 sectors", manySectors, kMaxSpoolSize, false,
       "the track at cylinder 1 head 0 holds more sectors than a D88 track can"},
  };
  for (const auto& c : cases) {
    Bytes layout(3, 0xEE);
    problem.clear();
    EXPECT_EQ(layOutAsD88(c.disk, c.maxSize, layout, notes, problem), c.laidOut) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
    if (&c.disk == &tool && c.laidOut) {
      EXPECT_TRUE(layout == exact) << c.what;
    } else if (c.laidOut) {
      // A D88 is its 0x2B0-byte header and, per sector, 16 bytes and the data.
      std::size_t size = 0x2B0;
      for (const DecodedTrack& track : c.disk.tracks) {
        for (const DecodedSector& sector : track.sectors) size += 16 + sector.data.size();
      }
      EXPECT_EQ(layout.size(), size) << c.what;
    } else {
      EXPECT_TRUE(layout.empty()) << c.what;
    }
  }
}

}  // namespace

namespace {

// A disk of the model is read where the writer would place it, as a D88
// file of the same disk reads: the builder's bytes, written apart from
// both, are the file.
TEST(D88Layout, ADiskOfTheModelReadsAsTheD88FileOfItReads) {
  const DiskBuilder builder = markedDisk();
  D88Image file;
  ASSERT_TRUE(file.openMemory(builder.build()));
  auto disk = std::make_shared<const DecodedDisk>(decodedDiskOf(builder));
  D88Placement placement;
  std::vector<std::string> notes;
  std::string problem;
  ASSERT_TRUE(placeAsD88(*disk, kMaxSpoolSize, placement, notes, problem)) << problem;
  D88Image model;
  ASSERT_TRUE(model.openDisk(disk, placement));
  EXPECT_EQ(model.disk(), disk.get());
  ASSERT_TRUE(file.selectDisk(0));
  ASSERT_TRUE(model.selectDisk(0));
  EXPECT_EQ(model.diskCount(), 1);
  EXPECT_EQ(model.fileSize(), file.fileSize());
  EXPECT_EQ(model.chainEnd(), file.chainEnd());
  EXPECT_EQ(model.diskSize(), file.diskSize());
  EXPECT_EQ(model.mediaType(), file.mediaType());
  EXPECT_STREQ(model.diskName(), file.diskName());
  for (int track = 0; track < kTrackCount; ++track) {
    SCOPED_TRACE(track);
    EXPECT_EQ(model.trackEntry(track), file.trackEntry(track));
    D88Image::SectorInfo a[32], b[32];
    const D88Image::TrackWalk fromFile = file.listSectorHeaders(track, a, 32);
    const D88Image::TrackWalk fromModel = model.listSectorHeaders(track, b, 32);
    ASSERT_EQ(fromModel.sectors, fromFile.sectors);
    EXPECT_EQ(fromModel.end, fromFile.end);
    for (int i = 0; i < fromFile.sectors; ++i) {
      EXPECT_EQ((std::vector<std::uint64_t>{b[i].c, b[i].h, b[i].r, b[i].n, b[i].sectorCount, b[i].density,
                                            b[i].deleted, b[i].status, b[i].dataSize, b[i].headerOffset}),
                (std::vector<std::uint64_t>{a[i].c, a[i].h, a[i].r, a[i].n, a[i].sectorCount, a[i].density,
                                            a[i].deleted, a[i].status, a[i].dataSize, a[i].headerOffset}));
    }
  }
  // Runs that cross sector, head and cylinder, in any range, deliver alike.
  for (auto [first, last] : {std::pair{1, 5}, {1, 16}, {3, 2}, {0, 0}}) {
    file.setSectorRange(first, last);
    model.setSectorRange(first, last);
    for (int start : {0, 2, 33, 34}) {
      Bytes fromFile(40000, 0x5A), fromModel(40000, 0x5A);
      SectorRun runA{}, runB{};
      const int c = start / 2, h = start % 2;
      EXPECT_EQ(model.readSectors(start, c, h, first, 1, fromModel.data(), 40000, &runB),
                file.readSectors(start, c, h, first, 1, fromFile.data(), 40000, &runA));
      EXPECT_EQ(runB.delivered, runA.delivered);
      EXPECT_EQ(runB.readErrorRecorded, runA.readErrorRecorded);
      EXPECT_TRUE(fromModel == fromFile) << first << "-" << last << " from " << start;
    }
  }
  // A model disk has no file bytes to hand out.
  std::uint8_t byte = 0;
  EXPECT_EQ(model.readBytes(0, &byte, 1), 0u);
}

}  // namespace
