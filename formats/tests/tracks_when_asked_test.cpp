// A disk decoded a track at a time, when the reader first asks for each,
// reads exactly as the same disk decoded whole: every record and every byte
// at every place of the track table, also where only the whole disk tells
// a track's place (a double step). And only what is asked for is decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "kryoflux_writer.h"
#include "image_format.h"
#include "open_image.h"
#include "program_run.h"
#include "sample_disks.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;

// The disk's name, every record of every track and every record's bytes,
// as the reader hands them out, one line per record.
std::string everything(D88Image& image) {
  if (!image.selectDisk(0)) return "no disk";
  std::string seen = std::string("name ") + image.diskName() + "\n";
  static D88Image::SectorInfo records[4096];
  std::vector<std::uint8_t> data(65536);
  for (int track = 0; track < kTrackCount; ++track) {
    const D88Image::TrackWalk walk = image.listSectorHeaders(track, records, 4096);
    for (int i = 0; i < walk.sectors; ++i) {
      const D88Image::SectorInfo& r = records[i];
      const int got = image.readSector(track, r.c, r.h, r.r, r.n, data.data(), static_cast<int>(data.size()));
      seen += std::to_string(track) + ": " + std::to_string(r.c) + "/" + std::to_string(r.h) + "/" +
              std::to_string(r.r) + "/" + std::to_string(r.n) + " count " + std::to_string(r.sectorCount) +
              " density " + std::to_string(r.density) + " deleted " + std::to_string(r.deleted) + " status " +
              std::to_string(r.status) + " size " + std::to_string(r.dataSize) + " bytes " +
              std::string(data.begin(), data.begin() + got) + "\n";
    }
    seen += std::to_string(track) + " ends " + std::to_string(static_cast<int>(walk.end)) + "\n";
  }
  return seen;
}

TEST(TracksWhenAsked, ReadAsTheDiskDecodedWhole) {
  fixture::FluxOptions flux;
  flux.revolutions = 2;
  const auto disks = fixture::sampleDisks();
  struct Case {
    std::string what;
    Bytes file;
  };
  std::vector<Case> cases;
  fixture::BitstreamGeometry stepped;
  stepped.cylinders = 80;
  stepped.doubleStep = true;
  const auto withDamage = [&cases](const std::string& what, const Bytes& file) {
    cases.push_back({what, file});
    Bytes cutShort = file;
    cutShort.resize(cutShort.size() * 2 / 3);
    cases.push_back({what + ", cut short", cutShort});
  };
  for (const auto& [name, disk] : disks) {
    withDamage("SCP, " + name, fixture::scpImage(disk, {}, flux));
    withDamage("HFE v1, " + name, fixture::hfeV1Image(disk));
    withDamage("HFE v3, " + name, fixture::hfeV3Image(disk, {}, {4321, 777, {}}));
    withDamage("HxC MFM, " + name, fixture::hxcMfmImage(disk));
  }
  const fixture::DiskBuilder& sample = disks.front().second;
  withDamage("SCP, double step", fixture::scpImage(sample, stepped, flux));
  withDamage("HFE v1, double step", fixture::hfeV1Image(sample, stepped));
  withDamage("HxC MFM, double step", fixture::hxcMfmImage(sample, stepped));
  for (const Case& c : cases) {
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("image"), c.file);
    D88Image whole, asked;
    ASSERT_TRUE(openImage(whole, dir.file("image").c_str(), nullptr, TrackDecoding::kEvery)) << c.what;
    ASSERT_TRUE(openImage(asked, dir.file("image").c_str(), nullptr, TrackDecoding::kWhenAsked)) << c.what;
    const std::string fromWhole = everything(whole);
    // A whole file decodes; one cut short may decode nothing (some formats
    // keep nothing of a file whose track list is cut), as long as both
    // decodings agree.
    if (c.what.find("cut short") == std::string::npos) {
      EXPECT_NE(fromWhole.find("bytes"), std::string::npos) << c.what << ": nothing decoded";
    }
    EXPECT_EQ(everything(asked), fromWhole) << c.what;
    EXPECT_TRUE(sameFile(asked.identity(), whole.identity())) << c.what;
  }
}

// A KryoFlux stream set, whose tracks are each read from their own file,
// reads a track at a time as it reads decoded whole, whole or with a file
// missing, broken or of fewer revolutions.
TEST(TracksWhenAsked, AStreamSetReadsAsTheSetDecodedWhole) {
  const fixture::DiskBuilder disk = fixture::sampleDisks().front().second;
  const std::map<std::string, Bytes> set = fixture::streamSetImage(disk, {});
  fixture::StreamSetOptions twoTurns;
  twoTurns.revolutions = 2;
  std::map<std::string, Bytes> missing = set, broken = set, fewer = set;
  missing.erase("track17.0.raw");
  broken["track11.1.raw"].resize(broken["track11.1.raw"].size() / 2);
  fewer["track12.1.raw"] = fixture::streamSetImage(disk, twoTurns).at("track12.1.raw");
  const std::pair<const char*, const std::map<std::string, Bytes>*> cases[] = {
      {"whole", &set}, {"a file missing", &missing}, {"a file cut short", &broken}, {"fewer revolutions", &fewer}};
  for (const auto& [what, files] : cases) {
    SCOPED_TRACE(what);
    fixture::ScratchDir dir;
    fixture::writeStreamSet(dir.path(), *files);
    D88Image whole, asked;
    ASSERT_TRUE(openImage(whole, dir.path().c_str(), nullptr, TrackDecoding::kEvery));
    ASSERT_TRUE(openImage(asked, dir.path().c_str(), nullptr, TrackDecoding::kWhenAsked));
    const std::string fromWhole = everything(whole);
    EXPECT_NE(fromWhole.find("bytes"), std::string::npos) << "nothing decoded";
    EXPECT_EQ(everything(asked), fromWhole);
  }
}

// A flux file that changes under the reader after it is opened: each track
// is decoded from its bytes as one read gave them, the tracks decoded
// before the change as they were; a track that can no longer be read in
// full is one without sectors; and nothing is read outside what was read
// (the sanitizer build checks).
TEST(TracksWhenAsked, AFluxFileChangedWhileReadGivesEachTrackAsItWasRead) {
  fixture::FluxOptions flux;
  flux.revolutions = 3;
  const Bytes file = fixture::scpImage(fixture::toolDisk(), {}, flux);
  const struct Case {
    const char* what;
    void (*change)(Bytes& bytes);
    bool trackFromTheEndRead;  // a track near the end still has sectors
  } cases[] = {
      {"cut to a third", [](Bytes& bytes) { bytes.resize(bytes.size() / 3); }, false},
      {"written over", [](Bytes& bytes) { std::fill(bytes.begin() + 4096, bytes.end(), std::uint8_t{0x55}); }, false},
      {"as it was", [](Bytes&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes current = file;
    const ImageInput::PositionedRead source = [&current](std::uint64_t offset, std::uint8_t* into,
                                                         std::size_t length, bool&) -> std::size_t {
      if (offset >= current.size()) return 0;
      const std::size_t n = std::min<std::uint64_t>(length, current.size() - offset);
      std::memcpy(into, current.data() + offset, n);
      return n;
    };
    ImageInput input;
    ASSERT_TRUE(input.openPositioned(file.size(), source, FileIdentity{}));
    D88Image image;
    ASSERT_TRUE(image.openInput(std::move(input)));
    ImageRecognition recognition;
    // Track 2 decoded as the file opens, the rest when read.
    ASSERT_TRUE(recogniseOpenImage(image, &recognition, kImageFormats, std::size(kImageFormats),
                                   TrackDecoding::kWhenAsked, {}, {2}));
    EXPECT_EQ(recognition.format, "SCP");
    c.change(current);
    const std::string seen = everything(image);
    EXPECT_NE(seen.find("\n2: 1/0/1/3 "), std::string::npos);
    EXPECT_EQ(seen.find("\n75: 37/1/1/3 ") != std::string::npos, c.trackFromTheEndRead);
  }
}

// A stand-in format of four listed tracks at cylinders 0 to 3, head 0,
// each one sector whose cylinder byte is its physical cylinder, counting
// the tracks it decodes.
int decodes = 0;
ClaimEvidence claimsCounted(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return size >= 4 && std::memcmp(prefix, "CNT!", 4) == 0 ? kSignatureFound : kNoClaim;
}
bool listCounted(const std::uint8_t*, std::size_t, TrackListing& listing, std::string&) {
  listing = TrackListing{};
  for (int cylinder = 0; cylinder < 4; ++cylinder) {
    ListedTrack listed;
    listed.cylinder = cylinder;
    listed.decode = [cylinder] {
      ++decodes;
      DecodedTrack track;
      track.cylinder = cylinder;
      DecodedSector sector;
      sector.c = static_cast<std::uint8_t>(cylinder);
      sector.r = 1;
      sector.n = 1;
      sector.data.assign(256, static_cast<std::uint8_t>(0xA0 + cylinder));
      track.sectors.push_back(sector);
      return track;
    };
    listing.tracks.push_back(listed);
  }
  return true;
}
bool decodeCounted(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  TrackListing listing;
  if (!listCounted(bytes, size, listing, problem)) return false;
  disk = DecodedDisk{};
  decodeListedTracks(listing, disk);
  return true;
}
constexpr ImageFormat kCounted[] = {
    kImageFormats[0],
    {"Counted", claimsCounted, decodeCounted, nullptr, nullptr, listCounted},
};

TEST(TracksWhenAsked, DecodesOnlyWhatIsAskedForAndWhatTellsThePlaces) {
  const Bytes file = fixture::toBytes("CNT! four tracks");
  struct Case {
    const char* what;
    TrackDecoding decoding;
    int track;          // the track read, -1 for none
    int decodesAtOpen;  // tracks decoded by the open
    int decodesAfter;   // and after the read
  } cases[] = {
      {"whole", TrackDecoding::kEvery, 6, 4, 4},
      // Cylinder 2 tells there is no double step (its cylinder byte is 2).
      {"when asked, nothing read", TrackDecoding::kWhenAsked, -1, 1, 1},
      {"when asked, track 0", TrackDecoding::kWhenAsked, 0, 1, 2},
      {"when asked, the track that told the places", TrackDecoding::kWhenAsked, 4, 1, 1},
      {"when asked, track 6 twice", TrackDecoding::kWhenAsked, 6, 1, 2},
  };
  for (const auto& c : cases) {
    decodes = 0;
    D88Image image;
    ASSERT_TRUE(image.openMemory(file)) << c.what;
    ImageRecognition recognition;
    ASSERT_TRUE(recogniseOpenImage(image, &recognition, kCounted, std::size(kCounted), c.decoding)) << c.what;
    EXPECT_EQ(recognition.kind, ImageRecognition::Kind::kDecoded) << c.what;
    EXPECT_EQ(decodes, c.decodesAtOpen) << c.what;
    ASSERT_TRUE(image.selectDisk(0)) << c.what;
    if (c.track >= 0) {
      std::uint8_t data[256] = {};
      const int cylinder = c.track / 2;
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(image.readSector(c.track, cylinder, 0, 1, 1, data, sizeof data), 256) << c.what;
      }
      EXPECT_EQ(data[255], 0xA0 + cylinder) << c.what;
    }
    EXPECT_EQ(decodes, c.decodesAfter) << c.what;
  }
}

// A flux file cut short after some tracks: read as far as it goes by each
// program, the damage said where a report or a conversion says things.
TEST(DamagedFile, IsReadAsFarAsItGoes) {
  fixture::FluxOptions flux;
  flux.revolutions = 1;
  Bytes file = fixture::scpImage(fixture::sampleDisks().front().second, {}, flux);
  file.resize(file.size() / 2);
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("image.scp"), file);
  const fixture::RunResult info = fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "image.scp"}, dir.path());
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("\nformat: SCP, 1 revolution\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\nnote: read only up to the damage: revolution 1 of track "), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n  track 0 at +0x2b0: "), std::string::npos) << info.out;

  const fixture::RunResult json =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--json", "image.scp"}, dir.path());
  EXPECT_NE(json.out.find(",\"format_problem\":\"revolution 1 of track "), std::string::npos) << json.out;

  const fixture::RunResult convert =
      fixture::runProgram(VORINDAL_D88CONVERT_PATH, {"d88convert", "image.scp", "out.d88"}, dir.path());
  EXPECT_EQ(convert.status, 0);
  EXPECT_EQ(convert.err.rfind("d88convert: warning: image.scp is damaged (revolution 1 of track ", 0), 0u)
      << convert.err;
  const auto files = dir.files();
  ASSERT_EQ(files.count("out.d88"), 1u);
  // The written D88 holds the tracks before the damage: the same records
  // the door reads from the damaged file.
  D88Image written, damaged;
  ASSERT_TRUE(written.open(dir.file("out.d88").c_str()));
  ASSERT_TRUE(openImage(damaged, dir.file("image.scp").c_str(), nullptr));
  EXPECT_EQ(everything(written), everything(damaged));
  EXPECT_NE(everything(written).find("bytes"), std::string::npos);
}

// A stand-in format whose listed tracks each test shapes: at which physical
// cylinder (head 0), holding one sector or none, with which cylinder byte
// and status.
struct ShapedTrack {
  int cylinder, cylinderByte;
  std::uint8_t status;
  bool sector;
};
std::vector<ShapedTrack> shape;
int shapedDecodes = 0;
ClaimEvidence claimsShaped(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return size >= 4 && std::memcmp(prefix, "SHP!", 4) == 0 ? kSignatureFound : kNoClaim;
}
bool listShaped(const std::uint8_t*, std::size_t, TrackListing& listing, std::string&) {
  listing = TrackListing{};
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const ShapedTrack t = shape[i];
    ListedTrack listed;
    listed.cylinder = t.cylinder;
    listed.decode = [t, i] {
      ++shapedDecodes;
      DecodedTrack track;
      track.cylinder = t.cylinder;
      if (t.sector) {
        DecodedSector sector;
        sector.c = static_cast<std::uint8_t>(t.cylinderByte);
        sector.r = 1;
        sector.n = 1;
        sector.status = t.status;
        sector.data.assign(256, static_cast<std::uint8_t>(0x40 + i));
        track.sectors.push_back(sector);
      }
      return track;
    };
    listing.tracks.push_back(listed);
  }
  return true;
}
bool decodeShaped(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  TrackListing listing;
  if (!listShaped(bytes, size, listing, problem)) return false;
  disk = DecodedDisk{};
  decodeListedTracks(listing, disk);
  return true;
}
constexpr ImageFormat kShaped[] = {
    kImageFormats[0],
    {"Shaped", claimsShaped, decodeShaped, nullptr, nullptr, listShaped},
};

TEST(TracksWhenAsked, TheFirstEvenCylinderWithASoundIdTellsThePlaces) {
  // A disk read in a drive of twice its tracks has C = p / 2 at every even
  // physical cylinder p from 2 on: then only the whole disk tells where each
  // track goes, and it is decoded whole.
  struct Case {
    const char* what;
    std::vector<ShapedTrack> tracks;
    // When asked: the tracks looked at to tell the places, and then every
    // track when only the whole disk tells them.
    int decodesAtOpen;
  };
  const Case cases[] = {
      {"cylinder 2 says no double step", {{0, 0, 0, true}, {2, 2, 0, true}, {4, 4, 0, true}, {6, 6, 0, true}}, 1},
      {"cylinder 2 says a double step", {{0, 0, 0, true}, {2, 1, 0, true}, {4, 2, 0, true}, {6, 3, 0, true}}, 1 + 4},
      {"cylinder 2's ID is unsound: cylinder 4 says no double step",
       {{0, 0, 0, true}, {2, 1, 0xA0, true}, {4, 4, 0, true}, {6, 6, 0, true}},
       2},
      {"cylinder 2's ID is unsound: cylinder 4 says a double step",
       {{0, 0, 0, true}, {2, 1, 0xA0, true}, {4, 2, 0, true}, {6, 3, 0, true}},
       2 + 4},
      {"cylinder 2's data is unsound: it says a double step",
       {{0, 0, 0, true}, {2, 1, 0xB0, true}, {4, 2, 0, true}, {6, 3, 0, true}},
       1 + 4},
      {"cylinder 2 holds no sector: cylinder 4 says a double step",
       {{0, 0, 0, true}, {2, 0, 0, false}, {4, 2, 0, true}, {6, 3, 0, true}},
       2 + 4},
      {"a place listed twice, the first time without a sector",
       {{0, 0, 0, true}, {1, 1, 0, false}, {1, 1, 0, true}, {2, 2, 0, true}},
       1},
  };
  const Bytes file = fixture::toBytes("SHP! shaped tracks");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shape = c.tracks;
    D88Image whole, asked;
    ASSERT_TRUE(whole.openMemory(file));
    ASSERT_TRUE(asked.openMemory(file));
    ASSERT_TRUE(recogniseOpenImage(whole, nullptr, kShaped, std::size(kShaped), TrackDecoding::kEvery));
    shapedDecodes = 0;
    ASSERT_TRUE(recogniseOpenImage(asked, nullptr, kShaped, std::size(kShaped), TrackDecoding::kWhenAsked));
    EXPECT_EQ(shapedDecodes, c.decodesAtOpen);
    const std::string fromWhole = everything(whole);
    EXPECT_NE(fromWhole.find("bytes"), std::string::npos);
    EXPECT_EQ(everything(asked), fromWhole);
  }
}

}  // namespace
