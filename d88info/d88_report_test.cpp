// The report on a disk decoded from another format and on a file that
// carries a signature but fails its parse, in-process through the door with
// a stand-in format (the real ones are tested beside their decoders): the
// same report as on the D88 of the same records, with the container told.
#include "d88_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "decoded_disk_of.h"
#include "program_run.h"

namespace {

using fixture::Bytes;

ClaimEvidence claimsStandIn(const std::uint8_t* prefix, std::size_t size, std::uint64_t) {
  return size >= 4 && std::memcmp(prefix, "SDIN", 4) == 0 ? kSignatureFound : kNoClaim;
}
bool decodeStandIn(const std::uint8_t*, std::size_t size, DecodedDisk& disk, std::string& problem) {
  if (size < 100) {
    problem = "the file ends inside its header";
    return false;
  }
  disk = fixture::decodedDiskOf(fixture::compactToolDisk());
  disk.name.clear();  // the door names it
  disk.format = "Stand-in v2, 2 sides";
  disk.notes = {"comment: dumped in 1999"};
  for (DecodedTrack& track : disk.tracks) {
    if (track.cylinder == 17 && track.head == 0) track.notes = {"5 sectors found", "2 CRC failures"};
  }
  DecodedTrack empty;
  empty.cylinder = 2;
  empty.notes = {"no sector found"};
  disk.tracks.push_back(empty);
  return true;
}
// The real D88 row, then the stand-in.
constexpr ImageFormat kStandIn[] = {kImageFormats[0], {"Stand-in", claimsStandIn, decodeStandIn}};

// d88info's report on `file`, opened as the door opens it with the stand-in.
std::string reportOn(const Bytes& file, bool withStandIn) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("image"), file);
  D88Image image;
  ImageRecognition recognition;
  EXPECT_TRUE(image.open(dir.file("image").c_str()));
  EXPECT_TRUE(recogniseOpenImage(image, &recognition, kStandIn, withStandIn ? 2 : 1));
  const std::string reportPath = dir.file("report.txt");
  std::FILE* out = std::fopen(reportPath.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + reportPath);
  // The fixed name keeps the scratch directory's path out of the text, so reports from separate
  // runs can be compared.
  writeReport(image, recognition, "ten.img", ReportForm::kText, out);
  // Closing writes out what is still buffered, so it must come before the file is read back, and a
  // failure here would mean an incomplete report.
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + reportPath);
  const Bytes bytes = fixture::readFile(reportPath);
  return std::string(bytes.begin(), bytes.end());
}

// Applies the edits in order, each to the first match in the text as already edited. A pattern
// that is not found fails the test instead of being passed over, so an outdated expectation is
// noticed.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no \"" << from << "\" to replace";
      continue;
    }
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(Report, ADecodedDiskIsReportedAsItsD88LayoutWithTheContainerAndItsNotes) {
  fixture::DiskBuilder builder = fixture::compactToolDisk();
  builder.name("from Stand-in");
  const Bytes d88 = builder.build();
  Bytes file(3000, 0x55);
  std::memcpy(file.data(), "SDIN", 4);

  const std::string asD88 = reportOn(d88, false);
  const std::string size = std::to_string(d88.size());
  EXPECT_EQ(reportOn(file, true),
            replaced(asD88, {
                                {"  name: \"from Stand-in\"\n", "  name: none (read from Stand-in)\n"},
                                {"format: D88\nfile size: " + size + "\n",
                                 "format: Stand-in v2, 2 sides\nfile size: 3000\nD88 layout: " + size + " bytes\n"},
                                {"disks: 1\n", "disks: 1\nnote: comment: dumped in 1999\n"},
                                {"disk 0 at offset 0 (0x0)\n", "disk 0 at offset 0 (0x0) in the D88 layout\n"},
                                {", matches the file\n", ", matches the D88 layout\n"},
                                {"  track 2 at +0x3c0: 5 sectors, C1 H0 R1-5 N3\n",
                                 "  track 2 at +0x3c0: 5 sectors, C1 H0 R1-5 N3\n  note: track 4: no sector found\n"},
                                {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3\n",
                                 "  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3\n"
                                 "  note: track 34: 5 sectors found\n  note: track 34: 2 CRC failures\n"},
                            }));
}

TEST(Report, AFileThatFailsItsClaimedParseIsReportedAsD88AndSaysWhy) {
  Bytes file(50, 0x55);
  std::memcpy(file.data(), "SDIN", 4);
  const std::string report = reportOn(file, true);
  EXPECT_EQ(report.substr(0, report.find("disks:")),
            "image: \"ten.img\"\n"
            "format: D88 (carries the signature of Stand-in but cannot be read as one: the file ends inside its "
            "header)\n"
            "file size: 50\n");
  EXPECT_EQ(report.substr(report.find("disks:")), reportOn(file, false).substr(reportOn(file, false).find("disks:")));
}

}  // namespace
