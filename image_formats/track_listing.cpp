#include "track_listing.h"

unsigned decodeListedTracks(const TrackListing& listing, DecodedDisk& disk) {
  unsigned bitRate = 0;
  for (const ListedTrack& listed : listing.tracks) {
    unsigned rate = 0;
    disk.tracks.push_back(listed.decode(rate));
    if (bitRate == 0 && !disk.tracks.back().sectors.empty()) bitRate = rate;
  }
  return bitRate;
}

bool decodeEveryListedTrack(const TrackListing& listing, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  const unsigned bitRate = decodeListedTracks(listing, disk);
  return listing.finish(disk, bitRate, problem);
}
