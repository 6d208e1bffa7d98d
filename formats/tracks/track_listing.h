// A file's tracks as its format lists them from its headers, before any is
// decoded, so that a reader can have one track decoded when it first asks
// for it. Each listed track decodes exactly as the format's whole-file
// decode decodes it, and the door places it as placeDecodedTracks would.
#ifndef VORINDAL_FORMATS_TRACKS_TRACK_LISTING_H
#define VORINDAL_FORMATS_TRACKS_TRACK_LISTING_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoded_disk.h"
#include "flux_pll.h"

struct ListedTrack {
  int cylinder = 0, head = 0;  // physical, as the file says
  // Decodes the track from the file's bytes, which must outlive the
  // listing.
  std::function<DecodedTrack()> decode;
  // For flux: the track decoded again with another setting of the loop;
  // empty for a format whose cells the file holds.
  std::function<DecodedTrack(const FluxPllSettings&)> decodeWith;
};

struct TrackListing {
  std::vector<ListedTrack> tracks;  // in file order
  // The disk's name as the format's whole decode names it (DecodedDisk's),
  // so that a disk is called the same however its tracks are decoded;
  // empty for one named after its format.
  std::string name;
};

// What a caller makes of a track decoded when asked before the reader reads
// it (its index in the D88 track table, the track, and the listing's entry
// for decoding it again): rebuilding a sector no revolution read cleanly.
using TrackMending = std::function<void(int index, DecodedTrack& track, const ListedTrack& listed)>;

// An image that is several files rather than one (a KryoFlux stream set: a
// directory's, or an archive's members), its tracks listed without a file
// read; each track's file is read when the track is first decoded.
struct ListedFiles {
  TrackListing listing;    // every track the files may hold
  std::uint64_t size = 0;  // of the files together, when they were listed
  std::string name;        // the disk's, decoded a track at a time
  // The whole disk decoded, as a format's decode decodes a file, from the
  // same reads of the files as the listing's (each file is read once);
  // `held` gets the tracks it was decoded from, for decoding one again.
  std::function<bool(DecodedDisk& disk, std::string& problem, TrackListing& held)> decode;
};

// Every listed track decoded in turn, appended to `disk` in the listing's
// order.
void decodeListedTracks(const TrackListing& listing, DecodedDisk& disk);

#endif  // VORINDAL_FORMATS_TRACKS_TRACK_LISTING_H
