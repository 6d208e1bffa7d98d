#include "track_listing.h"

void decodeListedTracks(const TrackListing& listing, DecodedDisk& disk) {
  for (const ListedTrack& listed : listing.tracks) disk.tracks.push_back(listed.decode());
}
