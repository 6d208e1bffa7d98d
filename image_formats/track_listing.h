// A file's tracks as its format lists them from its headers, before any is
// decoded, so that a reader can have one track decoded when it first asks
// for it. Each listed track decodes exactly as the format's whole-file
// decode decodes it, and the door places it as placeDecodedTracks would.
#ifndef VORINDAL_IMAGE_FORMATS_TRACK_LISTING_H
#define VORINDAL_IMAGE_FORMATS_TRACK_LISTING_H

#include <functional>
#include <vector>

#include "decoded_disk.h"

struct ListedTrack {
  int cylinder = 0, head = 0;  // physical, as the file says
  // Decodes the track from the file's bytes, which must outlive the
  // listing.
  std::function<DecodedTrack()> decode;
};

struct TrackListing {
  std::vector<ListedTrack> tracks;  // in file order
};

// Every listed track decoded in turn, appended to `disk` in the listing's
// order.
void decodeListedTracks(const TrackListing& listing, DecodedDisk& disk);

#endif  // VORINDAL_IMAGE_FORMATS_TRACK_LISTING_H
