// The cutter on a disk written in each other format (sector-level,
// bitstream and flux) cuts what it cuts from the same disk as D88: the
// same bytes, messages and status.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "floptool.h"
#include "format_test_support.h"
#include "image_writers.h"
#include "json_value.h"
#include "open_image.h"
#include "program_run.h"
#include "sample_disks.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// Two revolutions of a drive 3 % slow, its speed wandering 3 % more, each
// transition off by up to 4 % of a cell.
fixture::FluxOptions fluxOfADrive() {
  fixture::FluxOptions flux;
  flux.revolutions = 2;
  flux.speedOffsetPermille = 30;
  flux.driftPermille = 30;
  flux.jitterPermille = 40;
  return flux;
}

struct FormatRow {
  const char* name;
  std::function<Bytes(const DiskBuilder&)> write;
};

const FormatRow kFormats[] = {
    {"IMD", [](const DiskBuilder& d) { return fixture::writeImd(d); }},
    {"Teledisk", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, false); }},
    {"Teledisk compressed", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, true); }},
    {"DMK", [](const DiskBuilder& d) { return fixture::writeDmk(d); }},
    {"CPC DSK extended", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, true); }},
    {"CPC DSK standard", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, false); }},
    {"raw 2D", [](const DiskBuilder& d) { return fixture::writeRaw2d(d); }},
    {"HFE v1", [](const DiskBuilder& d) { return fixture::hfeV1Image(d); }},
    {"HFE v1, 80 cylinders",
     [](const DiskBuilder& d) {
       return fixture::hfeV1Image(d, {80, true, 250, 300});
     }},
    {"HFE v3",
     [](const DiskBuilder& d) {
       return fixture::hfeV3Image(d, {}, {4321, 777, {}});
     }},
    {"HxC MFM", [](const DiskBuilder& d) { return fixture::hxcMfmImage(d); }},
    {"SCP", [](const DiskBuilder& d) { return fixture::scpImage(d, {}, fluxOfADrive()); }},
};

// Each row is cut against the D88 of the same disk.
[[maybe_unused]] const bool kCovered =
    fixture::coversFormats(kFormats, [](const FormatRow& row) { return row.name; }) &&
    fixture::coversFormats(std::vector<const char*>{"D88"}, [](const char* name) { return name; });

// What the cutter leaves when it cuts `image` in a fresh directory.
using Cut = fixture::RunAndFiles;
Cut cutImage(const Bytes& image) {
  return fixture::runOnImages(VORINDAL_CUT_PATH, "vorindal-cut", {{"disk.img", image}});
}

// Whether the door decodes `image`, rather than reading it as a D88.
bool doorDecodes(const Bytes& image) {
  const fixture::ScratchDir inputs;
  const std::string path = inputs.file("disk.img");
  fixture::writeFile(path, image);
  D88Image reader;
  ImageRecognition recognition;
  const bool opened = openImage(reader, path.c_str(), &recognition);
  openImage(reader, nullptr, nullptr);
  return opened && recognition.kind == ImageRecognition::Kind::kDecoded;
}

TEST(SectorFormatsCut, EachFormatCutsAsTheD88Does) {
  std::vector<std::pair<std::string, DiskBuilder>> disks = fixture::sampleDisks();
  // Raw 2D holds only its own geometry: a 2D disk with the signature,
  // whose blocks the cutter finds missing.
  DiskBuilder twoD = fixture::twoDDisk();
  std::copy_n(fixture::kBootSignature, 16, twoD.sector(0, 1).data.begin() + 1);
  for (const auto& format : kFormats) {
    const bool raw = std::string(format.name) == "raw 2D";
    const std::vector<std::pair<std::string, DiskBuilder>> rows =
        raw ? std::vector<std::pair<std::string, DiskBuilder>>{{"2D", twoD}} : disks;
    for (const auto& [name, disk] : rows) {
      SCOPED_TRACE(std::string(format.name) + ", " + name);
      const Bytes image = format.write(disk);
      ASSERT_TRUE(doorDecodes(image)) << "the door does not decode " << format.name;
      const Cut want = cutImage(disk.build());
      const Cut got = cutImage(image);
      EXPECT_EQ(got.run.out, want.run.out);
      EXPECT_EQ(got.run.err, want.run.err);
      EXPECT_EQ(got.run.status, want.run.status);
      EXPECT_EQ(got.files, want.files);
    }
  }
}

// A flux dump in which no revolution read one sector of OPMDRV cleanly is
// cut as the D88 that records the sector's read error ("marked"): the same
// messages and status, the same blocks but OPMDRV, whose bytes from that
// sector are whatever the drive read.
TEST(SectorFormatsCut, ASectorNoRevolutionReadIsAReadError) {
  fixture::FluxOptions flux = fluxOfADrive();
  flux.revolutions = 3;
  flux.spoils = {{17, 0, 4, {0, 1, 2}}};
  const Bytes image = fixture::scpImage(fixture::toolDisk(), {}, flux);
  ASSERT_TRUE(doorDecodes(image)) << "the door does not decode SCP";
  DiskBuilder marked = fixture::toolDisk();
  marked.sector(34, 4).status = 0xB0;
  Cut want = cutImage(marked.build());
  Cut got = cutImage(image);
  EXPECT_EQ(got.run.out, want.run.out);
  EXPECT_EQ(got.run.err, want.run.err);
  EXPECT_EQ(got.run.status, want.run.status);
  ASSERT_EQ(got.files.count("OPMDRV"), 1u);
  EXPECT_EQ(got.files["OPMDRV"].size(), want.files["OPMDRV"].size());
  EXPECT_NE(got.files["OPMDRV"], want.files["OPMDRV"]);
  got.files.erase("OPMDRV");
  want.files.erase("OPMDRV");
  EXPECT_EQ(got.files, want.files);
}

// The D88 file `path` as records, as the reader walks them.
DecodedDisk readD88(const std::string& path) {
  D88Image reader;
  if (!reader.open(path.c_str()) || !reader.selectDisk(0)) throw std::runtime_error("cannot read " + path);
  DecodedDisk disk;
  std::vector<D88Image::SectorInfo> headers(1024);
  for (int index = 0; index < kTrackCount; ++index) {
    const auto walk = reader.listSectorHeaders(index, headers.data(), static_cast<int>(headers.size()));
    if (walk.sectors == 0) continue;
    DecodedTrack track;
    track.cylinder = index / 2;
    track.head = index % 2;
    for (int s = 0; s < walk.sectors; ++s) {
      const auto& header = headers[static_cast<std::size_t>(s)];
      DecodedSector sector;
      sector.c = header.c;
      sector.h = header.h;
      sector.r = header.r;
      sector.n = header.n;
      sector.density = header.density;
      sector.deleted = header.deleted;
      sector.status = header.status;
      sector.data.resize(header.dataSize);
      if (reader.readBytes(header.headerOffset + kSectorHeaderSize, sector.data.data(), header.dataSize) !=
          header.dataSize) {
        throw std::runtime_error("cannot read a sector of " + path);
      }
      track.sectors.push_back(std::move(sector));
    }
    disk.tracks.push_back(std::move(track));
  }
  reader.open(nullptr);
  return disk;
}

TEST(SectorFormatsCut, D88convertWritesTheBuildersRecords) {
  DiskBuilder twoD = fixture::twoDDisk();
  for (const auto& format : kFormats) {
    const bool raw = std::string(format.name) == "raw 2D";
    const std::vector<std::pair<std::string, DiskBuilder>> rows =
        raw ? std::vector<std::pair<std::string, DiskBuilder>>{{"2D", twoD}} : fixture::sampleDisks();
    for (const auto& [name, disk] : rows) {
      SCOPED_TRACE(std::string(format.name) + ", " + name);
      const Bytes image = format.write(disk);
      ASSERT_TRUE(doorDecodes(image)) << "the door does not decode " << format.name;
      const fixture::ScratchDir scratch;
      fixture::writeFile(scratch.file("disk.img"), image);
      const auto run =
          fixture::runProgram(VORINDAL_D88CONVERT_PATH, {"d88convert", "disk.img", "out.d88"}, scratch.path());
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(fixture::sectorDifferences(readD88(scratch.file("out.d88")), disk), "");
    }
  }
}

// A bitstream or flux file that carries its signature but does not parse
// is read as a D88 and holds no disk: the cutter leaves it without a word,
// and d88info says which format it claims and what is wrong.
TEST(SectorFormatsCut, ABrokenBitstreamFileIsNoDisk) {
  const DiskBuilder disk = fixture::toolDisk(4);
  struct Row {
    const char* format;
    Bytes image;
    std::size_t cutAt;
    const char* problem;
  };
  const Row rows[] = {
      {"HFE", fixture::hfeV1Image(disk, {2, false, 250, 300}), 700,
       "the data of cylinder 0 (25000 bytes at 1024) passes the end of the file"},
      {"HxC MFM", fixture::hxcMfmImage(disk, {2, false, 250, 300}), 30,
       "the track list (4 entries at 19) passes the end of the file"},
      {"SCP", fixture::scpImage(disk, {2, false, 250, 300}, fluxOfADrive()), 0x2B0 + 10,
       "the header of track 0 (at 688) passes the end of the file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    Bytes image = row.image;
    image.resize(row.cutAt);
    const Cut cut = cutImage(image);
    EXPECT_EQ(cut.run.out, "");
    EXPECT_EQ(cut.run.err, "");
    EXPECT_EQ(cut.run.status, 0);
    EXPECT_TRUE(cut.files.empty());
    const fixture::ScratchDir scratch;
    fixture::writeFile(scratch.file("disk.img"), image);
    const auto info = fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "disk.img"}, scratch.path());
    const std::string claim = std::string("format: D88 (carries the signature of ") + row.format +
                              " but cannot be read as one: " + row.problem + ")";
    EXPECT_NE(info.out.find(claim), std::string::npos) << info.out;
  }
}

// d88info --json on a decoded disk names the container and both lengths,
// and on a file that fails its parse the format it claims; the prediction
// is the cutter's status on the same file.
TEST(SectorFormatsCut, D88infoJsonNamesTheContainer) {
  const DiskBuilder disk = fixture::toolDisk();
  const Bytes hfe = fixture::hfeV1Image(disk);
  Bytes broken = hfe;
  broken.resize(700);
  const fixture::ScratchDir dir;
  fixture::writeFile(dir.file("ten.hfe"), hfe);
  fixture::writeFile(dir.file("broken.hfe"), broken);
  const auto info =
      fixture::runProgram(VORINDAL_D88INFO_PATH, {"d88info", "--json", "ten.hfe", "broken.hfe"}, dir.path());
  ASSERT_EQ(info.status, 0) << info.err;
  const auto newline = info.out.find('\n');
  ASSERT_NE(newline, std::string::npos) << info.out;
  const fixture::JsonValue decoded = fixture::JsonValue::parse(info.out.substr(0, newline));
  const fixture::JsonValue claimed = fixture::JsonValue::parse(info.out.substr(newline + 1));
  EXPECT_EQ(decoded.at("format").asString(), "HFE v1, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides");
  EXPECT_EQ(decoded.at("file_size").asInt(), static_cast<std::int64_t>(hfe.size()));
  EXPECT_EQ(decoded.at("layout_size").asInt(), static_cast<std::int64_t>(disk.build().size()));
  EXPECT_FALSE(decoded.has("claimed_format"));
  EXPECT_EQ(decoded.at("check").at("predicted_status").asInt(), cutImage(hfe).run.status);
  EXPECT_EQ(claimed.at("format").asString(), "D88");
  EXPECT_EQ(claimed.at("claimed_format").asString(), "HFE");
  EXPECT_EQ(claimed.at("format_problem").asString(),
            "the data of cylinder 0 (25000 bytes at 1024) passes the end of the file");
  EXPECT_FALSE(claimed.has("layout_size"));
  EXPECT_TRUE(claimed.at("check").isNull());
}

}  // namespace
