#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d88_layout.h"
#include "track_placement.h"

namespace {

// A track at physical `cylinder` whose one sector's ID names `idCylinder`
// (-1: a track that holds nothing).
DecodedTrack trackAt(int cylinder, int head, int idCylinder, unsigned rateKbps = 250) {
  DecodedTrack track;
  track.cylinder = cylinder;
  track.head = head;
  track.dataRateKbps = rateKbps;
  if (idCylinder >= 0) {
    DecodedSector sector;
    sector.c = static_cast<std::uint8_t>(idCylinder);
    sector.h = static_cast<std::uint8_t>(head);
    sector.r = 1;
    track.sectors.push_back(sector);
  }
  return track;
}

// A read of `physical` cylinders on both heads; every `step`-th one holds a
// track whose IDs name cylinder / step, the others nothing.
std::vector<DecodedTrack> readOf(int physical, int step, unsigned rateKbps = 250) {
  std::vector<DecodedTrack> tracks;
  for (int cylinder = 0; cylinder < physical; ++cylinder) {
    for (int head = 0; head < 2; ++head) {
      tracks.push_back(trackAt(cylinder, head, cylinder % step == 0 ? cylinder / step : -1, rateKbps));
    }
  }
  return tracks;
}

std::string placesOf(const DecodedDisk& disk) {
  std::string text;
  for (const auto& track : disk.tracks) text += std::to_string(track.cylinder) + "/" + std::to_string(track.head) + " ";
  return text;
}

std::string placesUpTo(int cylinders) {
  std::string text;
  for (int c = 0; c < cylinders; ++c) text += std::to_string(c) + "/0 " + std::to_string(c) + "/1 ";
  return text;
}

TEST(TrackPlacement, EveryReaderIsPlacedAlike) {
  struct Row {
    const char* what;
    std::vector<DecodedTrack> tracks;
    std::string places;
    std::uint8_t media;
    std::vector<std::string> notes;
    bool doubleStep;
  };
  std::vector<DecodedTrack> stray = readOf(40, 1);
  stray.push_back(trackAt(83, 0, 83));
  stray.push_back(trackAt(3, 2, 3));
  std::vector<DecodedTrack> emptyHighRate = readOf(40, 1);
  emptyHighRate.push_back(trackAt(40, 0, -1, 500));
  std::vector<DecodedTrack> crosstalk = readOf(80, 2);
  crosstalk[2 * 7].sectors = crosstalk[2 * 6].sectors;
  std::vector<DecodedTrack> oneHighTrack = readOf(80, 1);
  oneHighTrack[5].dataRateKbps = 500;
  // An ID read with a bad CRC names no cylinder: the sound ID after it does.
  std::vector<DecodedTrack> badIdFirst = readOf(84, 2);
  DecodedSector garbled = badIdFirst[2 * 4].sectors[0];
  garbled.c = 77;
  garbled.status = 0xA0;
  badIdFirst[2 * 4].sectors.insert(badIdFirst[2 * 4].sectors.begin(), garbled);
  // A track that holds no sector but says something keeps its place, and
  // neither its rate nor its cylinder makes the media.
  std::vector<DecodedTrack> emptyNotedTrack = readOf(40, 1);
  emptyNotedTrack.push_back(trackAt(60, 0, -1, 500));
  emptyNotedTrack.back().notes.push_back("nothing read");
  const Row rows[] = {
      {"a 40-track disk", readOf(40, 1), placesUpTo(40), 0x00, {}, false},
      {"an 80-track disk at 250 kbit/s", readOf(80, 1), placesUpTo(80), 0x10, {}, false},
      {"an 80-track disk at 300 kbit/s (a 360 rpm drive)", readOf(80, 1, 300), placesUpTo(80), 0x10, {}, false},
      {"an 80-track disk at 500 kbit/s", readOf(80, 1, 500), placesUpTo(80), 0x20, {}, false},
      {"a 40-track disk at 500 kbit/s", readOf(40, 1, 500), placesUpTo(40), 0x20, {}, false},
      {"one track at 500 kbit/s", oneHighTrack, placesUpTo(80), 0x20, {}, false},
      {"an empty track at 500 kbit/s", emptyHighRate, placesUpTo(40), 0x00, {}, false},
      {"a 360K disk read in an 80-track drive, 84 cylinders", readOf(84, 2), placesUpTo(42), 0x00, {}, true},
      {"a double-stepped read with crosstalk on an odd cylinder", crosstalk, placesUpTo(40), 0x00, {}, true},
      {"a double-stepped read whose first ID on a track has a bad CRC", badIdFirst, placesUpTo(42), 0x00, {}, true},
      {"an empty track with a note at 500 kbit/s, cylinder 60",
       emptyNotedTrack,
       placesUpTo(40) + "60/0 ",
       0x00,
       {},
       false},
      {"42 cylinders are a 40-track disk still", readOf(42, 1), placesUpTo(42), 0x00, {}, false},
      {"43 cylinders are not", readOf(43, 1), placesUpTo(43), 0x10, {}, false},
      {"a rate no container said", readOf(40, 1, 0), placesUpTo(40), 0x00, {}, false},
      // Kept in the disk, in order; only a D88 of it leaves them out.
      {"tracks past the table",
       stray,
       [] {
         std::string places = placesUpTo(40);
         places.insert(places.find("4/0 "), "3/2 ");
         return places + "83/0 ";
       }(),
       0x00,
       {"the track at cylinder 3 head 2 has no place in a D88 track table; left out",
        "the track at cylinder 83 head 0 has no place in a D88 track table; left out"},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DecodedDisk disk;
    disk.format = "X";
    disk.mediaType = 0x33;
    disk.tracks = row.tracks;
    EXPECT_EQ(placeDecodedTracks(disk), row.doubleStep);
    EXPECT_EQ(placesOf(disk), row.places);
    EXPECT_EQ(disk.mediaType, row.media);
    EXPECT_TRUE(disk.notes.empty());
    // What the D88 writer leaves out, it says.
    D88Placement placement;
    std::vector<std::string> notes;
    std::string problem;
    ASSERT_TRUE(placeAsD88(disk, kMaxSpoolSize, placement, notes, problem));
    EXPECT_EQ(notes, row.notes);
    EXPECT_EQ(disk.format, row.doubleStep ? "X, double step" : "X");
    EXPECT_EQ(disk.doubleStep, row.doubleStep);
    for (const auto& track : disk.tracks) {
      EXPECT_EQ(track.physicalCylinder, row.doubleStep ? 2 * track.cylinder : track.cylinder);
      ASSERT_LE(track.sectors.size(), 2u);
      if (track.sectors.empty()) continue;
      EXPECT_EQ(track.sectors.back().c, track.cylinder);
    }
    // Placed once, placed for good: the door may place a disk a reader
    // placed already.
    const std::string places = placesOf(disk);
    EXPECT_FALSE(placeDecodedTracks(disk));
    EXPECT_EQ(placesOf(disk), places);
    EXPECT_EQ(disk.format, row.doubleStep ? "X, double step" : "X");
  }
}

}  // namespace
