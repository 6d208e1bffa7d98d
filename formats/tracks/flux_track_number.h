// The number a flux dump gives the track the drive read at one cylinder and
// head: 2 x cylinder + head, as SCP numbers its tracks and KryoFlux names its
// stream files, and as a track is asked for when it is read again alone.
//
// It is the drive's place, not the disk's: the cylinder is the one the head
// stood on (before a double step is undone), and the number may lie beyond
// the D88 track table. A track's place in that table is d88TrackIndex
// (d88_layout.h), which has a bound and may differ by the double step.
#ifndef VORINDAL_FORMATS_TRACKS_FLUX_TRACK_NUMBER_H
#define VORINDAL_FORMATS_TRACKS_FLUX_TRACK_NUMBER_H

// `cylinder` and `head` as a drive steps to them: a few hundred at most, so
// the sum cannot overflow.
constexpr int fluxTrackNumber(int cylinder, int head) { return 2 * cylinder + head; }

#endif  // VORINDAL_FORMATS_TRACKS_FLUX_TRACK_NUMBER_H
