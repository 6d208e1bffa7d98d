// The one D88 writer: a disk of the model laid out as the bytes of a
// one-disk D88 file (see d88_image.h for the layout), for d88convert and
// for the offsets d88info gives of a decoded disk. The reader reads a
// decoded disk from the model itself, where the writer would place each
// track (placeAsD88), never from bytes laid out to be parsed again.
#ifndef VORINDAL_FORMATS_D88_D88_LAYOUT_H
#define VORINDAL_FORMATS_D88_D88_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d88_image.h"
#include "decoded_disk.h"

// The D88 track index of `track`, 2 * cylinder + head, or -1 when that is
// outside the track table (a head other than 0 or 1, say).
int d88TrackIndex(const DecodedTrack& track);

// Writes `disk` into `bytes` as one D88 disk: its name (cut to 16 bytes) and
// media byte in the header, each track at table index 2 * cylinder + head,
// its sectors in the order the track holds them, each header with C, H, R,
// N, the track's sector count, density, deleted mark, status and data size.
// A track whose place is outside the table (or taken by an earlier track)
// is left out, with a line saying so added to `notes`. False, with
// `problem` saying why in plain ASCII and `bytes` empty, when a track holds
// more than 65,535 sectors, a sector more than 65,535 bytes, or the whole
// would be longer than `maxSize` bytes; nothing is allocated then.
// Where the writer puts each track of `disk`: which of disk.tracks sits at
// each table entry (the first at a place; -1 for none), the entries and the
// size field it writes. A track with no place in the table, or a second at
// one place, is left out with a line in `notes`. False with `problem` as
// layOutAsD88 says it when the disk does not fit.
bool placeAsD88(const DecodedDisk& disk, std::size_t maxSize, D88Placement& placement, std::vector<std::string>& notes,
                std::string& problem);

bool layOutAsD88(const DecodedDisk& disk, std::size_t maxSize, std::vector<std::uint8_t>& bytes,
                 std::vector<std::string>& notes, std::string& problem);

// One track's part of that layout, for a reader handed tracks one at a
// time: whether `track` fits a D88 track (false with `problem` as
// layOutAsD88 says it), the bytes of its records, and those records
// written at `out`, which has room for trackRecordsSize bytes; returns the
// bytes written.
bool fitsAD88Track(const DecodedTrack& track, std::string& problem);
std::uint64_t trackRecordsSize(const DecodedTrack& track);
std::size_t writeTrackRecords(const DecodedTrack& track, std::uint8_t* out);

#endif  // VORINDAL_FORMATS_D88_D88_LAYOUT_H
