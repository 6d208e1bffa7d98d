// A flux image decoded whole, its tracks on several threads at once, is the
// disk its tracks make decoded one at a time: every track's sectors, copies
// from each revolution and notes, in file order, whatever the threads'
// order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flux_track_number.h"
#include "image_format.h"
#include "scp_writer.h"
#include "sample_disks.h"

namespace {

using fixture::Bytes;

std::string sectorText(const DecodedSector& s) {
  return std::to_string(s.c) + "/" + std::to_string(s.h) + "/" + std::to_string(s.r) + "/" + std::to_string(s.n) +
         " density " + std::to_string(s.density) + " deleted " + std::to_string(s.deleted) + " status " +
         std::to_string(s.status) + " revolution " + std::to_string(s.revolution) + " crc " +
         std::to_string(s.crcCarried) + " " + std::to_string(s.storedDataCrc) + " data " +
         std::string(s.data.begin(), s.data.end()) + "\n";
}

// Everything the decode says of one track, one line per fact.
std::string trackText(const DecodedTrack& track) {
  std::string text = "track " + std::to_string(track.cylinder) + "/" + std::to_string(track.head) + " rate " +
                     std::to_string(track.dataRateKbps) + "\n";
  for (const DecodedSector& s : track.sectors) text += "sector " + sectorText(s);
  for (const DecodedSector& s : track.revolutionCopies) text += "copy " + sectorText(s);
  for (const std::string& note : track.notes) text += "note " + note + "\n";
  return text;
}

TEST(FluxTracksTogether, DecodeAsEachTrackDecodedAlone) {
  fixture::FluxOptions clean;
  clean.revolutions = 3;
  fixture::FluxOptions spoiled = clean;
  // Sectors no revolution, or only a later one, read cleanly: the notes
  // and the choice differ from track to track.
  spoiled.spoils = {{17, 0, 4, {0, 1, 2}}, {12, 1, 2, {0}}, {2, 0, 1, {0, 1}}};
  fixture::FluxOptions continuous = clean;
  continuous.continuous = true;
  const struct Case {
    const char* what;
    Bytes file;
    bool laterRevolution;  // some sector is taken from a revolution after the first
  } cases[] = {
      {"clean revolutions", fixture::scpImage(fixture::toolDisk(), {}, clean), false},
      {"sectors spoiled in some revolutions", fixture::scpImage(fixture::toolDisk(), {}, spoiled), true},
      {"one continuous stream", fixture::scpImage(fixture::toolDisk(), {}, continuous), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedDisk whole;
    std::string problem;
    ASSERT_TRUE(decodeScp(c.file.data(), c.file.size(), whole, problem)) << problem;
    ASSERT_GT(whole.tracks.size(), 40u);
    std::string together, alone;
    for (const DecodedTrack& track : whole.tracks) together += trackText(track);
    for (const DecodedTrack& track : whole.tracks) {
      // One track asked for: decoded on the calling thread, nothing beside it.
      DecodedDisk one;
      ASSERT_TRUE(decodeScpWithPll(c.file.data(), c.file.size(), FluxPllSettings{}, one, problem,
                                   fluxTrackNumber(track.cylinder, track.head)))
          << problem;
      ASSERT_EQ(one.tracks.size(), 1u);
      alone += trackText(one.tracks.front());
    }
    EXPECT_EQ(together, alone);
    EXPECT_EQ(together.find(" from revolution ") != std::string::npos, c.laterRevolution);
  }
}

}  // namespace
