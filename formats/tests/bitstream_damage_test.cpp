// A damaged bitstream or flux file is read as far as it goes: the tracks
// before the damage, as the whole file gives them, and a problem saying
// what was left out.
#include <gtest/gtest.h>

#include <functional>

#include "floptool.h"
#include "format_test_disks.h"
#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "image_format.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;

struct Damage {
  const char* what;
  std::function<void(Bytes&)> change;
  int percentKept;  // of the file's bytes left as they were
};

std::size_t percentOf(const Bytes& file, int percent) { return file.size() * static_cast<std::size_t>(percent) / 100; }

const Damage kDamages[] = {
    {"one byte short", [](Bytes& f) { f.pop_back(); }, 99},
    {"cut at 30 %", [](Bytes& f) { f.resize(percentOf(f, 30)); }, 30},
    {"cut at 90 %", [](Bytes& f) { f.resize(percentOf(f, 90)); }, 90},
    {"cut at 99 %", [](Bytes& f) { f.resize(percentOf(f, 99)); }, 99},
    {"zeros from 30 %",
     [](Bytes& f) { std::fill(f.begin() + static_cast<std::ptrdiff_t>(percentOf(f, 30)), f.end(), 0); }, 30},
    {"zeros from 90 %",
     [](Bytes& f) { std::fill(f.begin() + static_cast<std::ptrdiff_t>(percentOf(f, 90)), f.end(), 0); }, 90},
};

struct Format {
  const char* what;
  std::function<bool(const std::uint8_t*, std::size_t, DecodedDisk&, std::string&)> decode;
  Bytes file;
  // Tracks read or left out together (HFE: both sides of a cylinder).
  std::size_t tracksTogether;
  // Whether the file ends in padding, so that one byte short loses nothing
  // (HFE: the last 512-byte block is not full).
  bool endsInPadding;
};

// The tracks of `part` in the words of sectorDifferences against `whole`'s
// first tracks: empty when `part` holds exactly whole's first `count`.
std::string prefixDifferences(const DecodedDisk& part, const DecodedDisk& whole, std::size_t count) {
  if (count > whole.tracks.size()) return "more tracks than the whole file";
  fixture::DiskBuilder expected;
  for (std::size_t t = 0; t < count; ++t) {
    const DecodedTrack& track = whole.tracks[t];
    auto& records = expected.track(track.cylinder * 2 + track.head);
    for (const auto& sector : track.sectors) {
      fixture::SectorRecord record = fixture::sectorRecord(sector.c, sector.h, sector.r, sector.n, sector.data);
      record.status = sector.status;
      record.deleted = sector.deleted;
      record.density = sector.density;
      records.push_back(record);
    }
  }
  std::string differences = fixture::sectorDifferences(part, expected);
  if (part.tracks.size() != count) {
    differences += std::to_string(part.tracks.size()) + " tracks, " + std::to_string(count) + " expected\n";
  }
  return differences;
}

TEST(BitstreamDamage, TheTracksBeforeTheDamageAreKeptAndTheRestSaid) {
  const fixture::DiskBuilder disk = fixture::toolDisk(20);
  fixture::FluxOptions flux;
  flux.revolutions = 2;
  const fixture::BitstreamGeometry geometry{10, false, 250, 300};
  const Format formats[] = {
      {"HxC MFM", decodeHxcMfm, fixture::hxcMfmImage(disk, geometry), 1, false},
      {"HFE v1", decodeHfe, fixture::hfeV1Image(disk, geometry), 2, true},
      {"HFE v3", decodeHfe, fixture::hfeV3Image(disk, geometry), 2, true},
      {"SCP", decodeScp, fixture::scpImage(disk, geometry, flux), 1, false},
  };
  for (const Format& format : formats) {
    const DecodedDisk whole = fixture::decodedOrThrow(format.decode, format.file);
    ASSERT_EQ(whole.tracks.size(), 20u);
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(std::string(format.what) + ", " + damage.what);
      Bytes file = format.file;
      damage.change(file);
      DecodedDisk part;
      std::string problem;
      if (format.endsInPadding && file.size() + 1 == format.file.size()) {
        EXPECT_TRUE(format.decode(file.data(), file.size(), part, problem)) << problem;
        EXPECT_EQ(prefixDifferences(part, whole, whole.tracks.size()), "");
        continue;
      }
      EXPECT_FALSE(format.decode(file.data(), file.size(), part, problem));
      EXPECT_NE(problem, "");
      // The tracks lie in the file in their order, each about 1/20 of it:
      // those wholly in the bytes kept are read, the one the damage falls
      // in and those after it are not.
      const std::size_t kept = whole.tracks.size() * static_cast<std::size_t>(damage.percentKept) / 100;
      const std::size_t count = part.tracks.size();
      EXPECT_GE(count + format.tracksTogether, kept);
      EXPECT_LE(count, kept);
      EXPECT_EQ(prefixDifferences(part, whole, count), "");
      EXPECT_EQ(part.format, whole.format);
    }
  }
}

}  // namespace
