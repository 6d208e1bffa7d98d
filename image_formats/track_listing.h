// A file's tracks as its format lists them from its headers, before any is
// decoded, so that a reader can have one track decoded when it first asks
// for it. The whole-file decode of such a format is the listing with every
// track decoded in turn (decodeEveryListedTrack): both decode a track the
// same way.
#ifndef VORINDAL_IMAGE_FORMATS_TRACK_LISTING_H
#define VORINDAL_IMAGE_FORMATS_TRACK_LISTING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoded_disk.h"

struct ListedTrack {
  int cylinder = 0, head = 0;  // physical, as the file says
  // Decodes the track from the file's bytes, which must outlive the
  // listing; sets `bitRateKbps` to the rate its cells were read at.
  std::function<DecodedTrack(unsigned& bitRateKbps)> decode;
};

struct TrackListing {
  std::vector<ListedTrack> tracks;  // in file order
  // The rest of the whole-file decode: puts the decoded tracks of `disk`
  // (every listed one, in the listing's order) in their places and names
  // the disk; `bitRateKbps` is that of the first track that held sectors,
  // 0 when none did. False with `problem` as the format's decode says it.
  std::function<bool(DecodedDisk& disk, unsigned bitRateKbps, std::string& problem)> finish;
};

// Every listed track decoded in turn into `disk`, then finished.
bool decodeEveryListedTrack(const TrackListing& listing, DecodedDisk& disk, std::string& problem);
// Every listed track decoded in turn, appended to `disk` as the file lists
// them, not finished: for a listing cut short by damage, what came before
// it. Returns the bit rate of the first track that held sectors, or 0.
unsigned decodeListedTracks(const TrackListing& listing, DecodedDisk& disk);

#endif  // VORINDAL_IMAGE_FORMATS_TRACK_LISTING_H
