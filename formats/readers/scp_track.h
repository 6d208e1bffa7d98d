// One track of SCP flux values decoded as the SCP reader decodes a track of
// its file, for a reader whose flux comes a track at a time (a KryoFlux
// stream file) rather than as one file: each track's values may lie in a
// buffer of their own.
#ifndef VORINDAL_FORMATS_READERS_SCP_TRACK_H
#define VORINDAL_FORMATS_READERS_SCP_TRACK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "decoded_disk.h"
#include "flux_pll.h"

struct ScpRevolution {
  std::uint32_t duration;  // ticks from index to index
  std::size_t values;      // 16-bit big-endian flux values, 0 adding 65,536 ticks to the next
  std::size_t at;          // their offset in the bytes
};

struct ScpFluxTrack {
  int cylinder = 0, head = 0;
  std::vector<ScpRevolution> revolutions;  // at least one
};

// The cell the loop would start from on the track's first revolution: what
// the disk's cell (the median over its tracks) is made of.
std::uint32_t scpTrackCellEstimateNs(const std::uint8_t* bytes, const ScpFluxTrack& track, std::uint32_t tickNs);

// The track decoded from its values in `bytes`, ticks of `tickNs`, laid out
// as one continuous stream or cut at the index, the loop following
// `settings`; `diskCellNs` gives the disk's cell for a track whose own flux
// shows none that reads (called only then; 0 for none), and `cellNs` gets
// the cell the track was read at.
DecodedTrack decodeScpTrack(const std::uint8_t* bytes, const ScpFluxTrack& track, std::uint32_t tickNs,
                            bool continuous, const FluxPllSettings& settings,
                            const std::function<std::uint32_t()>& diskCellNs, std::uint32_t& cellNs);

#endif  // VORINDAL_FORMATS_READERS_SCP_TRACK_H
