// The cutter on an HFE or SCP file of the sample cut short cuts exactly
// what it cuts from the D88 of the same disk cut where the first track the
// file lost begins: the same files, messages and status.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hfe_writer.h"
#include "program_run.h"
#include "sample_disks.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

std::size_t le16(const Bytes& b, std::size_t at) { return std::size_t{b.at(at)} | std::size_t{b.at(at + 1)} << 8; }
std::size_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Where each track of the file ends (index 2 x cylinder + head), walked by
// the formats' documentation, not by their readers.
// HFE: a 4-byte entry per cylinder in the track list at block 1 (its first
// block and its length, both sides), the sides interleaved in 256-byte
// halves of 512-byte blocks: a cylinder ends with side 1's last byte.
std::vector<std::size_t> hfeTrackEnds(const Bytes& hfe) {
  std::vector<std::size_t> ends;
  const std::size_t list = 512 * le16(hfe, 0x12);
  for (std::size_t cylinder = 0; cylinder < hfe.at(9); ++cylinder) {
    const std::size_t base = 512 * le16(hfe, list + 4 * cylinder);
    const std::size_t perSide = le16(hfe, list + 4 * cylinder + 2) / 2;
    const std::size_t end = base + (perSide - 1) / 256 * 512 + 256 + (perSide - 1) % 256 + 1;
    ends.push_back(end);
    ends.push_back(end);
  }
  return ends;
}

// SCP: a 32-bit offset per track at 0x10; at it "TRK", the track number,
// then per revolution the index time, the count of 16-bit values and their
// offset from the track's header.
std::vector<std::size_t> scpTrackEnds(const Bytes& scp) {
  std::vector<std::size_t> ends;
  const std::size_t revolutions = scp.at(5);
  for (std::size_t track = scp.at(6); track <= scp.at(7); ++track) {
    const std::size_t header = le32(scp, 0x10 + 4 * track);
    std::size_t end = header + 4 + 12 * revolutions;
    for (std::size_t r = 0; r < revolutions; ++r) {
      end = std::max(end, header + le32(scp, header + 4 + 12 * r + 8) + 2 * le32(scp, header + 4 + 12 * r + 4));
    }
    ends.push_back(end);
  }
  return ends;
}

using Cut = fixture::RunAndFiles;
Cut cutImage(const Bytes& image, const char* name) {
  return fixture::runOnImages(VORINDAL_CUT_PATH, "vorindal-cut", {{name, image}});
}

struct FormatRow {
  const char* what;
  Bytes file;
  std::function<std::vector<std::size_t>(const Bytes&)> trackEnds;
};

TEST(DamagedBitstreamImagesCut, AFileCutShortCutsAsTheD88CutAtTheFirstTrackLost) {
  const DiskBuilder disk = fixture::toolDisk();
  const Bytes d88 = disk.build();
  fixture::FluxOptions flux;
  flux.revolutions = 1;
  const FormatRow formats[] = {
      {"HFE v1", fixture::hfeV1Image(disk), hfeTrackEnds},
      {"HFE v3", fixture::hfeV3Image(disk), hfeTrackEnds},
      {"SCP", fixture::scpImage(disk, {}, flux), scpTrackEnds},
  };
  for (const FormatRow& format : formats) {
    const std::vector<std::size_t> ends = format.trackEnds(format.file);
    ASSERT_EQ(ends.size(), 80u) << format.what;
    const std::size_t size = format.file.size();
    // Cut at a share of the file, or inside the track after one the
    // blocks lie on (0, 2, 23 to 26, 34 and 35): some blocks whole, the
    // rest missing.
    for (const std::size_t length :
         {size - 1, size * 30 / 100, size * 90 / 100, size * 99 / 100, ends[1] + 100, ends[23] + 100, ends[33] + 100}) {
      SCOPED_TRACE(std::string(format.what) + ", " + std::to_string(length) + " of " + std::to_string(size) + " bytes");
      std::size_t lost = 0;
      while (lost < ends.size() && ends[lost] <= length) ++lost;
      // The D88 cut where the first track lost begins (its tracks lie in
      // index order, each at the offset its table gives).
      const std::size_t d88Length = lost < ends.size() ? le32(d88, 0x20 + 4 * lost) : d88.size();
      const Cut want = cutImage(Bytes(d88.begin(), d88.begin() + static_cast<std::ptrdiff_t>(d88Length)), "disk.d88");
      const Cut got = cutImage(Bytes(format.file.begin(), format.file.begin() + static_cast<std::ptrdiff_t>(length)),
                               format.what[0] == 'S' ? "disk.scp" : "disk.hfe");
      // Every block lies before track 36, and some in track 2.
      if (lost > 2) { EXPECT_FALSE(want.files.empty()); }
      EXPECT_EQ(got.run.out, want.run.out);
      EXPECT_EQ(got.run.err, want.run.err);
      EXPECT_EQ(got.run.status, want.run.status);
      EXPECT_EQ(got.files, want.files);
    }
  }
}

}  // namespace
