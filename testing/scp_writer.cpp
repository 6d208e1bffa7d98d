#include "scp_writer.h"

#include <algorithm>
#include <cstdint>

namespace fixture {

namespace {

constexpr std::int64_t kCellPs = 2000000;  // 2 us: 250 kbit/s MFM
constexpr std::int64_t kNoiseShortestPs = 500000, kNoiseLongestPs = 1500000;

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where the ID of sector r starts (its first A1), or cellCount if the
// cells hold none: found here from the bits, not with the decoder.
std::size_t findId(const TrackCells& track, int r) {
  auto dataByte = [&track](std::size_t at) {
    unsigned byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte = (byte << 1) | track.cell(at + 2 * bit + 1);
    return byte;
  };
  std::uint64_t recent = 0;
  for (std::size_t i = 0; i + 5 * 16 < track.cellCount; ++i) {
    recent = (recent << 1) | track.cell(i);
    if ((recent & 0xFFFFFFFFFFFFull) == 0x448944894489ull && dataByte(i + 1) == 0xFE &&
        dataByte(i + 1 + 3 * 16) == static_cast<unsigned>(r)) {
      return i + 1 - 48;
    }
  }
  return track.cellCount;
}

// A fixed sequence: the same file on every platform.
struct Sequence {
  std::uint32_t state;
  std::int64_t next(std::int64_t range) {  // in [-range, range]
    state = state * 1664525u + 1013904223u;
    return range == 0 ? 0 : static_cast<std::int64_t>((state >> 8) % static_cast<std::uint32_t>(2 * range + 1)) - range;
  }
};

}  // namespace

Bytes writeScp(const std::vector<TrackCells>& tracks, const FluxOptions& options) {
  constexpr std::size_t kOffsets = 0x10;
  constexpr int kTrackSlots = 168;
  Bytes file(kOffsets + kTrackSlots * 4, 0);
  file[0] = 'S';
  file[1] = 'C';
  file[2] = 'P';
  file[3] = 0x22;
  file[4] = 0x80;  // "other" disk type
  file[5] = static_cast<std::uint8_t>(options.revolutions);
  const bool oneSide = options.heads == 1 || options.heads == 2;
  auto numberOf = [&](const TrackCells& track) {
    return oneSide && options.consecutiveOneSide ? track.cylinder : track.cylinder * 2 + track.head;
  };
  auto written = [&](const TrackCells& track) { return !oneSide || track.head == options.heads - 1; };
  int first = kTrackSlots, last = 0;
  for (const auto& track : tracks) {
    if (!written(track)) continue;
    first = std::min(first, numberOf(track));
    last = std::max(last, numberOf(track));
  }
  file[6] = static_cast<std::uint8_t>(first);
  file[7] = static_cast<std::uint8_t>(last);
  file[8] = 0x01;  // index-synchronised
  file[9] = 0;
  file[10] = options.heads;
  file[11] = options.resolution;
  const std::int64_t tickPs = 25000 * (std::int64_t{options.resolution} + 1);
  Sequence jitter{options.seed};
  Sequence noiseTimes{options.seed * 7 + 3};
  Sequence indexJitter{options.seed * 13 + 5};
  Sequence walkSteps{options.seed * 17 + 11};
  std::int64_t walk = 0;  // in tenths of a thousandth
  for (const auto& source : tracks) {
    if (!written(source)) continue;
    const int number = numberOf(source);
    putLe32(file, kOffsets + 4 * static_cast<std::size_t>(number), static_cast<std::uint32_t>(file.size()));
    const std::size_t header = file.size();
    file.resize(header + 4 + 12 * static_cast<std::size_t>(options.revolutions), 0);
    file[header] = 'T';
    file[header + 1] = 'R';
    file[header + 2] = 'K';
    file[header + 3] = static_cast<std::uint8_t>(number);
    // Every transition in time (ps) over all the revolutions, as the drive
    // read them one after another, and the index pulses between them.
    std::int64_t timePs = 0;
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> indexPs;
    const std::size_t cycle = 2 * source.cellCount;
    {
      // The drive read on from the turn before: one transition before the
      // first index, at the track's last one, a turn back.
      std::size_t lastOne = source.cellCount;
      for (std::size_t i = source.cellCount; i-- > 0;) {
        if (source.cell(i)) {
          lastOne = i;
          break;
        }
      }
      if (lastOne < source.cellCount) {
        times.push_back(-(static_cast<std::int64_t>(source.cellCount - lastOne) * kCellPs - kCellPs / 2));
      }
    }
    for (int revolution = 0; revolution < options.revolutions; ++revolution) {
      TrackCells track = source;
      for (const auto& spoil : options.spoils) {
        if (spoil.cylinder != source.cylinder || spoil.head != source.head ||
            std::find(spoil.revolutions.begin(), spoil.revolutions.end(), revolution) == spoil.revolutions.end()) {
          continue;
        }
        // Sixteen data bytes 60 bytes after the ID (inside the data of any
        // sector of 256 bytes or more) read as zeros: cells 1010...
        const std::size_t id = findId(track, spoil.r);
        for (std::size_t i = id + 60 * 16; i < id + 76 * 16 && i < track.cellCount; ++i) {
          const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (i & 7));
          track.packed[i >> 3] =
              static_cast<std::uint8_t>(i % 2 == 0 ? track.packed[i >> 3] | mask : track.packed[i >> 3] & ~mask);
        }
      }
      if (options.alter) options.alter(revolution, track);
      indexPs.push_back(timePs + (revolution == 0 ? 0 : indexJitter.next(options.indexJitterNs * 1000)));
      std::int64_t noiseAtPs = -1;
      for (std::size_t i = 0; i < track.cellCount; ++i) {
        const std::size_t phase = (static_cast<std::size_t>(revolution) * source.cellCount + i) % cycle;
        const std::int64_t triangle = (2 * static_cast<std::int64_t>(phase > source.cellCount ? cycle - phase : phase) -
                                       static_cast<std::int64_t>(source.cellCount)) *
                                      options.driftPermille / static_cast<std::int64_t>(source.cellCount);
        const std::int64_t cellPs = kCellPs * (10000 + 10 * (options.speedOffsetPermille + triangle) + walk) / 10000;
        const bool noisy = std::any_of(options.noise.begin(), options.noise.end(), [&](const FluxNoise& n) {
          return n.cylinder == source.cylinder && n.head == source.head && i >= n.fromCell && i < n.toCell;
        });
        if (noisy) {
          if (noiseAtPs < timePs) noiseAtPs = timePs;
          for (; noiseAtPs < timePs + cellPs;) {
            times.push_back(noiseAtPs);
            noiseAtPs +=
                (kNoiseShortestPs + kNoiseLongestPs) / 2 + noiseTimes.next((kNoiseLongestPs - kNoiseShortestPs) / 2);
          }
        } else if (track.cell(i)) {
          times.push_back(timePs + cellPs / 2 + jitter.next(kCellPs * options.jitterPermille / 1000));
          if (options.walkPermille > 0) {
            walk = std::clamp<std::int64_t>(walk + walkSteps.next(options.walkStepPermille), -10 * options.walkPermille,
                                            10 * options.walkPermille);
          }
        }
        timePs += cellPs;
      }
    }
    indexPs.push_back(timePs + indexJitter.next(options.indexJitterNs * 1000));
    // In ticks, each transition at least one after the one before, and
    // each index before the first transition after it.
    std::vector<std::int64_t> ticks;
    for (std::int64_t at : times) {
      const std::int64_t tick = at < 0 ? -((-at + tickPs - 1) / tickPs) : at / tickPs;
      ticks.push_back(ticks.empty() ? tick : std::max(tick, ticks.back() + 1));
    }
    std::vector<std::int64_t> indexTicks;
    std::vector<std::size_t> firstAfter;  // the first transition at or after each index
    for (std::int64_t at : indexPs) {
      const std::size_t next =
          static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), at) - times.begin());
      std::int64_t tick = at / tickPs;
      if (next < ticks.size()) tick = std::min(tick, ticks[next] - 1);
      firstAfter.push_back(next);
      indexTicks.push_back(tick);
    }
    for (int revolution = 0; revolution < options.revolutions; ++revolution) {
      const auto r = static_cast<std::size_t>(revolution);
      std::vector<std::uint32_t> values;
      // Cut at the index, the first value runs from it; in one stream, from
      // the transition before it.
      std::int64_t lastTick = options.continuous && firstAfter[r] > 0 ? ticks[firstAfter[r] - 1] : indexTicks[r];
      for (std::size_t t = firstAfter[r]; t < firstAfter[r + 1]; ++t) {
        values.push_back(static_cast<std::uint32_t>(ticks[t] - lastTick));
        lastTick = ticks[t];
      }
      const std::size_t entry = header + 4 + 12 * r;
      putLe32(file, entry, static_cast<std::uint32_t>(indexTicks[r + 1] - indexTicks[r]));
      Bytes flux;
      for (std::uint32_t value : values) {
        while (value >= 65536) {
          flux.push_back(0);
          flux.push_back(0);
          value -= 65536;
        }
        if (value == 0) value = 1;  // 0 would be one more overflow
        flux.push_back(static_cast<std::uint8_t>(value >> 8));
        flux.push_back(static_cast<std::uint8_t>(value));
      }
      putLe32(file, entry + 4, static_cast<std::uint32_t>(flux.size() / 2));
      putLe32(file, entry + 8, static_cast<std::uint32_t>(file.size() - header));
      file.insert(file.end(), flux.begin(), flux.end());
    }
  }
  return file;
}

Bytes scpImage(const DiskBuilder& disk, const BitstreamGeometry& geometry, const FluxOptions& options) {
  return writeScp(encodeDisk(disk, geometry.cylinders, geometry.doubleStep), options);
}

FluxOptions unsteadyDrive(int revolutions) {
  FluxOptions flux;
  flux.revolutions = revolutions;
  flux.speedOffsetPermille = 20;
  flux.driftPermille = 20;
  flux.jitterPermille = 40;
  return flux;
}

}  // namespace fixture
