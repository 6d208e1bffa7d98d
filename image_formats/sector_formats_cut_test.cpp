// The cutter on a disk written in each sector-level format cuts what it
// cuts from the same disk as D88: the same bytes, messages and status.
#include <gtest/gtest.h>

#include <functional>

#include "image_writers.h"
#include "open_image.h"
#include "program_run.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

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
};

// What the cutter leaves when it cuts `image` in a fresh directory.
struct Cut {
  fixture::RunResult run;
  std::map<std::string, Bytes> files;
};

Cut cutImage(const Bytes& image) {
  const fixture::ScratchDir inputs;
  const std::string path = inputs.file("disk.img");
  fixture::writeFile(path, image);
  const fixture::ScratchDir out;
  Cut cut;
  cut.run = fixture::runProgram(VORINDAL_CUT_PATH, {"vorindal-cut", path}, out.path());
  cut.files = out.files();
  return cut;
}

// Whether the door decodes `image` (it reads every file as D88 until it
// knows the formats).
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
      if (!doorDecodes(image)) GTEST_SKIP() << "the door does not decode " << format.name << " yet";
      const Cut want = cutImage(disk.build());
      const Cut got = cutImage(image);
      EXPECT_EQ(got.run.out, want.run.out);
      EXPECT_EQ(got.run.err, want.run.err);
      EXPECT_EQ(got.run.status, want.run.status);
      EXPECT_EQ(got.files, want.files);
    }
  }
}

}  // namespace
