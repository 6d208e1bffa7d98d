// Every format's writer and decoder on the disks every format is checked
// on: each decodes, placed as the door places it, to the builder's records,
// with its format line, its name and the media byte of a 2D disk. One row
// per format; a format's own tests hold what only it can record.
#include <gtest/gtest.h>

#include <functional>

#include "floptool.h"
#include "format_test_disks.h"
#include "format_test_support.h"
#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "image_writers.h"
#include "sample_disks.h"
#include "scp_writer.h"
#include "track_placement.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

struct Row {
  const char* format;  // as kImageFormats names it
  std::function<Bytes(const DiskBuilder&)> write;
  bool bitstream;    // also the read errors and deleted marks only bits carry
  const char* line;  // the format line
  const char* name;  // the D88 name
};

const Row kRows[] = {
    {"IMD", [](const DiskBuilder& d) { return fixture::writeImd(d); }, false, "IMD 1.18", "IMD 1.18"},
    {"Teledisk", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, false); }, false, "Teledisk 2.1",
     "Teledisk 2.1"},
    {"Teledisk", [](const DiskBuilder& d) { return fixture::writeTeledisk(d, true); }, false,
     "Teledisk 2.1, advanced compression", "Teledisk 2.1"},
    {"CPC DSK", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, true); }, false, "CPC DSK extended", nullptr},
    {"CPC DSK", [](const DiskBuilder& d) { return fixture::writeCpcDsk(d, false); }, false, "CPC DSK standard",
     nullptr},
    {"DMK", [](const DiskBuilder& d) { return fixture::writeDmk(d); }, false, "DMK, 40 tracks, 2 sides", "DMK"},
    {"HFE", [](const DiskBuilder& d) { return fixture::hfeV1Image(d); }, true,
     "HFE v1, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides", "HFE v1 image"},
    {"HFE", [](const DiskBuilder& d) { return fixture::hfeV3Image(d); }, true,
     "HFE v3, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides", "HFE v3 image"},
    {"HxC MFM", [](const DiskBuilder& d) { return fixture::hxcMfmImage(d); }, true,
     "HxC MFM, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides", "HxC MFM image"},
    {"SCP", [](const DiskBuilder& d) { return fixture::scpImage(d, {}, {}); }, true, "SCP, 3 revolutions",
     "SCP flux image"},
};

[[maybe_unused]] const bool kCovered = fixture::coversFormats(kRows, [](const Row& row) { return row.format; });

TEST(SampleDisks, EachFormatDecodesThemToTheirRecords) {
  for (const Row& row : kRows) {
    for (const auto& [what, disk] : row.bitstream ? fixture::formatTestDisks() : fixture::sampleDisks()) {
      SCOPED_TRACE(std::string(row.line) + ", " + what);
      DecodedDisk got = decodedOrFail(imageFormat(row.format), row.write(disk));
      EXPECT_FALSE(placeDecodedTracks(got));
      EXPECT_EQ(fixture::sectorDifferences(got, disk), "");
      EXPECT_EQ(got.format, row.line);
      if (row.name != nullptr) { EXPECT_EQ(got.name, row.name); }
      EXPECT_EQ(got.mediaType, 0x00);
      EXPECT_TRUE(got.notes.empty() || got.notes[0].rfind("comment: ", 0) == 0 ||
                  got.notes[0].rfind("creator: ", 0) == 0)
          << got.notes[0];
    }
  }
}

}  // namespace
