// The cutter on a Teledisk or CPC DSK file of the sample cut short inside a
// track cuts exactly what it cuts from the D88 of the same disk cut at the
// same record: the same files, messages and status.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image_writers.h"
#include "program_run.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// Where each sector record of a one-disk D88 file ends, in file order,
// walked by the documented layout (a 688-byte header whose table holds 164
// track offsets; records of a 16-byte header and the data size it states).
std::vector<std::size_t> d88RecordEnds(const Bytes& file) {
  auto le16 = [&](std::size_t at) { return std::size_t{file.at(at)} + 256u * file.at(at + 1); };
  auto le32 = [&](std::size_t at) { return le16(at) + 65536u * le16(at + 2); };
  std::vector<std::size_t> ends;
  for (std::size_t track = 0; track < 164; ++track) {
    std::size_t at = le32(0x20 + 4 * track);
    if (at == 0) continue;
    const std::size_t count = le16(at + 4);
    for (std::size_t i = 0; i < count; ++i) {
      at += 16 + le16(at + 14);
      ends.push_back(at);
    }
  }
  return ends;
}

// What the cutter leaves when it cuts `image` in a fresh directory.
using Cut = fixture::RunAndFiles;
Cut cutImage(const Bytes& image) {
  return fixture::runOnImages(VORINDAL_CUT_PATH, "vorindal-cut", {{"disk.img", image}});
}

struct FormatRow {
  const char* name;
  std::function<Bytes(const DiskBuilder&)> write;
  std::function<std::vector<std::size_t>(const Bytes&)> recordEnds;
};

TEST(DamagedSectorImagesCut, AFileCutInsideATrackCutsAsTheD88CutThere) {
  const DiskBuilder disk = fixture::toolDisk();
  const Bytes d88 = disk.build();
  const std::vector<std::size_t> d88Ends = d88RecordEnds(d88);
  const FormatRow formats[] = {
      {"Teledisk", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, false); }, fixture::telediskRecordEnds},
      {"CPC DSK extended", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, true); },
       fixture::cpcDskRecordEnds},
      {"CPC DSK standard", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, false); },
       fixture::cpcDskRecordEnds},
  };
  // Records kept, in file order: the boot track and part of track 2, track
  // 23 and two records of track 24, every track up to the middle of 34.
  const std::size_t kept[] = {16 + 2, 16 + 5 * 7 + 2, 16 + 5 * 17 + 3};
  for (const FormatRow& format : formats) {
    const Bytes image = format.write(disk);
    const std::vector<std::size_t> ends = format.recordEnds(image);
    ASSERT_EQ(ends.size(), d88Ends.size()) << format.name;
    for (const std::size_t records : kept) {
      SCOPED_TRACE(std::string(format.name) + ", " + std::to_string(records) + " records kept");
      // The format's file cut inside the next record; the D88 after the
      // last one kept.
      const Bytes cutFile(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(ends[records - 1] + 7));
      const Bytes cutD88(d88.begin(), d88.begin() + static_cast<std::ptrdiff_t>(d88Ends[records - 1]));
      const Cut want = cutImage(cutD88);
      const Cut got = cutImage(cutFile);
      // Past track 23 the D88 cut there still gives files.
      if (records > 16 + 5 * 7) { EXPECT_FALSE(want.files.empty()); }
      EXPECT_EQ(got.run.out, want.run.out);
      EXPECT_EQ(got.run.err, want.run.err);
      EXPECT_EQ(got.run.status, want.run.status);
      EXPECT_EQ(got.files, want.files);
    }
  }
}

}  // namespace
