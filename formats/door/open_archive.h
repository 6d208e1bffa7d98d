// The door's part for archives (open_image.h says what becomes of one):
// the members of the archive an image's input holds, opened as the images
// they are.
#ifndef VORINDAL_FORMATS_DOOR_OPEN_ARCHIVE_H
#define VORINDAL_FORMATS_DOOR_OPEN_ARCHIVE_H

#include <vector>

#include "d88_image.h"
#include "open_image.h"
#include "track_listing.h"

// Whether the input just opened in `image` is an archive to be unpacked:
// it carries an archive's signature and is not a D88 whose disks end
// exactly at its end (a disk name may begin as a signature does).
bool holdsAnArchive(D88Image& image);

// Unpacks the archive `image` holds and reopens `image` on what it holds.
// False, with nothing held and result.failure saying why, when the archive
// cannot be unpacked (damaged, or this build reads no archives) or its
// images cannot be read for want of memory. One image alone is opened with
// `decoding`, `mending` and `readFirst` as openImage opens a file.
bool openArchiveImages(D88Image& image, ImageRecognition& result, TrackDecoding decoding, const TrackMending& mending,
                       const std::vector<int>& readFirst);

#endif  // VORINDAL_FORMATS_DOOR_OPEN_ARCHIVE_H
