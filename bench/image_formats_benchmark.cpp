// Decodes image files in process, as the door does before the reader opens
// the result: `make DIRECTORY` writes the sample disk as D88, HFE v1, HxC
// MFM and SCP (5 revolutions, jitter and drift) there, and as a KryoFlux
// stream set (sample-set/, 5 revolutions) beside the same reads as one SCP
// (sample-set.scp: each file's index-to-index spans as SCP revolutions, as
// the stream reader reads them); `decode ROUNDS
// FILE...` prints, per file, the format that claimed it, the sectors found
// and the median decoding time in microseconds over ROUNDS runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "flux_pll.h"
#include "mfm_track_writer.h"
#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "image_format.h"
#include "kryoflux.h"
#include "kryoflux_writer.h"
#include "scp_writer.h"

namespace {

void putLe32(fixture::Bytes& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The stream set's files as one SCP image of the same revolutions: each
// span from one index to the next a revolution starting at its index, in
// 25 ns ticks, big-endian 16-bit values with a 0 for each 65,536 ticks more.
fixture::Bytes sameReadsAsScp(const std::map<std::string, fixture::Bytes>& files) {
  constexpr std::size_t kOffsets = 0x10, kTracks = 168, kRevolutions = 5;
  fixture::Bytes scp(kOffsets + 4 * kTracks, 0);
  scp[0] = 'S';
  scp[1] = 'C';
  scp[2] = 'P';
  scp[5] = kRevolutions;
  unsigned first = kTracks, last = 0;
  for (const auto& [name, bytes] : files) {
    unsigned number = 0;
    KryoFluxStream stream;
    std::string problem;
    if (!kryoFluxTrackFile(name, number) || !readKryoFluxStream(bytes, stream, problem)) {
      throw std::runtime_error(name + ": " + problem);
    }
    if (stream.indexes.size() < kRevolutions + 1) throw std::runtime_error(name + ": too few revolutions");
    first = std::min(first, number);
    last = std::max(last, number);
    // SCP ticks per sample tick in 24-bit fixed point, as the stream reader
    // counts them: the very reads it decodes.
    const std::uint64_t ratio = (std::uint64_t{40000000000} << 24) / stream.clockMilliHz;
    const auto ticks = [ratio](std::uint64_t samples) { return (samples * ratio) >> 24; };
    const std::size_t header = scp.size();
    const std::size_t headerSize = 4 + 12 * kRevolutions;
    putLe32(scp, kOffsets + 4 * number, header);
    scp.resize(header + headerSize, 0);
    scp[header] = 'T';
    scp[header + 1] = 'R';
    scp[header + 2] = 'K';
    scp[header + 3] = static_cast<std::uint8_t>(number);
    std::size_t f = 0;
    for (std::size_t r = 0; r < kRevolutions; ++r) {
      const std::uint64_t from = stream.indexes[r], to = stream.indexes[r + 1];
      while (f < stream.flux.size() && stream.flux[f] <= from) ++f;
      const std::size_t at = scp.size();
      std::uint64_t before = ticks(from), values = 0;
      for (; f < stream.flux.size() && stream.flux[f] <= to; ++f) {
        const std::uint64_t now = ticks(stream.flux[f]);
        std::uint64_t value = std::max<std::uint64_t>(now - before, 1);
        before = now;
        for (; value >= 0x10000; value -= 0x10000, ++values) scp.insert(scp.end(), {0, 0});
        scp.insert(scp.end(), {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
        ++values;
      }
      const std::size_t entry = header + 4 + 12 * r;
      putLe32(scp, entry, ticks(to) - ticks(from));
      putLe32(scp, entry + 4, values);
      putLe32(scp, entry + 8, at - header);
    }
  }
  scp[6] = static_cast<std::uint8_t>(first);
  scp[7] = static_cast<std::uint8_t>(last);
  return scp;
}

int make(const std::string& directory) {
  const fixture::DiskBuilder disk = fixture::toolDisk();
  fixture::FluxOptions flux;
  flux.revolutions = 5;
  flux.speedOffsetPermille = 20;
  flux.driftPermille = 30;
  flux.jitterPermille = 40;
  fixture::writeFile(directory + "/sample.d88", disk.build());
  fixture::writeFile(directory + "/sample.hfe", fixture::hfeV1Image(disk));
  fixture::writeFile(directory + "/sample-v3.hfe", fixture::hfeV3Image(disk));
  fixture::BitstreamGeometry stepped;
  stepped.cylinders = 80;
  stepped.doubleStep = true;
  fixture::writeFile(directory + "/sample-80.hfe", fixture::hfeV1Image(disk, stepped));
  fixture::writeFile(directory + "/sample.mfm", fixture::hxcMfmImage(disk));
  fixture::writeFile(directory + "/sample.scp", fixture::scpImage(disk, {}, flux));
  fixture::StreamSetOptions set;
  set.revolutions = 5;
  const std::map<std::string, fixture::Bytes> files = fixture::streamSetImage(disk, set);
  std::filesystem::create_directory(directory + "/sample-set");
  fixture::writeStreamSet(directory + "/sample-set", files);
  fixture::writeFile(directory + "/sample-set.scp", sameReadsAsScp(files));
  return 0;
}

// The file in one allocation of its size, as the door holds it.
fixture::Bytes wholeFile(const std::string& path) {
  // Opening at the end makes tellg give the size, so the buffer is allocated once; the seek back
  // to 0 must come before the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  const std::streamoff size = in.tellg();
  fixture::Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (in.gcount() != size) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Each file is read once, outside the timed part. A file no format claims is reported and passed
// over, but one that fails to decode ends the run with 1, leaving later files unmeasured. rounds
// must be at least 1, or there is no median to index; main sees to that.
int decode(int rounds, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    const fixture::Bytes bytes = wholeFile(path);
    const ImageFormat* format = nullptr;
    for (const auto& candidate : kImageFormats) {
      // D88 has no signature to claim; it is read as it is.
      if (candidate.claims != nullptr &&
          candidate.claims(bytes.data(), std::min(bytes.size(), kClaimPrefixSize), bytes.size())) {
        // The first claim wins, so the order of kImageFormats decides between formats that would
        // both claim a file.
        format = &candidate;
        break;
      }
    }
    if (format == nullptr) {
      std::printf("%s: claimed by no format (a D88)\n", path.c_str());
      continue;
    }
    std::vector<double> micros;
    std::size_t sectors = 0;
    std::string problem;
    for (int round = 0; round < rounds; ++round) {
      // A new disk each round keeps one result out of the next; it is built before the clock
      // starts and destroyed after it stops.
      DecodedDisk disk;
      const auto start = std::chrono::steady_clock::now();
      const bool decoded = format->decode(bytes.data(), bytes.size(), disk, problem);
      const auto end = std::chrono::steady_clock::now();
      if (!decoded) {
        std::fprintf(stderr, "%s: %s: %s\n", path.c_str(), format->name, problem.c_str());
        return 1;
      }
      // Reset each round, so the count printed is that of the last round and not a sum over all of
      // them.
      sectors = 0;
      for (const auto& track : disk.tracks) sectors += track.sectors.size();
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%s\t%s\t%zu\t%.0f\n", path.c_str(), format->name, sectors, micros[micros.size() / 2]);
  }
  return 0;
}

// The loop's arithmetic and nothing else, on the same intervals: the state
// in locals, the cells into a buffer sized and touched beforehand (`cells`,
// room for 5 bytes an interval and 8 more), no limit, no staging; the
// common spans of two to four cells by comparisons, a longer one by the
// full step. Returns the bytes of cells written, the last padded with 0.
std::size_t pllKernel(const std::uint64_t* intervalsNs, std::size_t count, std::uint32_t cellNs,
                      std::uint8_t* cells) {
  const std::int64_t nominal = std::int64_t{cellNs} * kPllUnitsPerNs;
  const std::int64_t low = nominal * (100 - kMaxDriftPercent) / 100, high = nominal * (100 + kMaxDriftPercent) / 100;
  constexpr unsigned kPeriodShift = 11 + kPllFrequencyShift;  // the reciprocal's scale, then the gain
  static_assert(std::int64_t{1} << 11 == kPllReciprocalScale, "the scale is 2^11");
  // As the loop rounds: toward zero.
  const auto down = [](std::int64_t value, unsigned shift) {
    const std::int64_t negative = -static_cast<std::int64_t>(value < 0);
    return (value + (negative & ((std::int64_t{1} << shift) - 1))) >> shift;
  };
  static constexpr std::int64_t kReciprocal[9] = {0, 2048, 1024, 683, 512, 410, 341, 293, 256};
  std::int64_t period = nominal, phase = 0, pendingError = 0;
  unsigned pending = 0, noise = 0, heldCount = 0;
  std::uint64_t held = 0;
  std::size_t at = 0;
  std::int64_t e0 = period + period / 2, e1 = 2 * period + period / 2, e2 = 3 * period + period / 2,
               e3 = 4 * period + period / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t elapsed = static_cast<std::int64_t>(intervalsNs[i]) * kPllUnitsPerNs + phase;
    std::int64_t n = 1 + (elapsed >= e0) + (elapsed >= e1) + (elapsed >= e2);
    if (elapsed >= e3) {
      // Past the fifth cell's edge: the loop's full step (rare in data).
      n = 5;
      for (int k = 4; k < 7 && elapsed >= (k + 1) * period + period / 2; ++k) n = k + 2;
      if (n == 8) n = (elapsed + period / 2) / period;
    }
    for (std::int64_t left = n; left > 0;) {  // one pass for all but long gaps
      const unsigned chunk = static_cast<unsigned>(std::min<std::int64_t>(left, 32));
      left -= chunk;
      held = (held << chunk) | (left == 0 ? 1u : 0u);
      heldCount += chunk;
      if (heldCount >= 32) {
        heldCount -= 32;
        const std::uint32_t word = static_cast<std::uint32_t>(held >> heldCount);
        cells[at] = static_cast<std::uint8_t>(word >> 24);
        cells[at + 1] = static_cast<std::uint8_t>(word >> 16);
        cells[at + 2] = static_cast<std::uint8_t>(word >> 8);
        cells[at + 3] = static_cast<std::uint8_t>(word);
        at += 4;
      }
    }
    const std::int64_t error = elapsed - n * period;
    pendingError += n <= 8 ? error * kReciprocal[n] : error * 2048 / n;
    noise += static_cast<unsigned>(n < 2) + static_cast<unsigned>(n > 5);
    phase = down(error, kPllPhaseShift);
    if (++pending == kPllRetuneEvery) {
      period = noise >= kPllNoiseTransitions ? nominal : std::clamp(period + down(pendingError, kPeriodShift), low, high);
      pendingError = 0;
      pending = 0;
      noise = 0;
      e0 = period + period / 2;
      e1 = 2 * period + period / 2;
      e2 = 3 * period + period / 2;
      e3 = 4 * period + period / 2;
    }
  }
  while (heldCount >= 8) {
    heldCount -= 8;
    cells[at++] = static_cast<std::uint8_t>(held >> heldCount);
  }
  if (heldCount > 0) cells[at++] = static_cast<std::uint8_t>(held << (8 - heldCount));
  return at;
}

struct Spread {
  double median, lower, upper;  // the quartiles about the median
};

Spread spreadOf(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() / 4], micros[micros.size() * 3 / 4]};
}

template <class Run>
double microsOf(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

int pll(int rounds) {
  // The sample disk's cells as flux: each interval the cells since the
  // last transition times 2 us, moved by a fixed jitter of up to 4 %.
  std::vector<std::uint64_t> intervalsNs;
  std::uint32_t state = 1;
  for (const auto& track : fixture::encodeDisk(fixture::toolDisk(), 40)) {
    std::uint32_t since = 0;
    for (std::size_t i = 0; i < track.cellCount; ++i) {
      ++since;
      if (!track.cell(i)) continue;
      state = state * 1664525u + 1013904223u;
      intervalsNs.push_back(since * 2000 - 80 + (state >> 8) % 161);
      since = 0;
    }
  }
  // Both on the same intervals, as the SCP reader gives them to the loop
  // (worked out beforehand, in ns), each into memory it has written before:
  // the loop's vector keeps its room from round to round, the kernel's
  // buffer is made and touched once, here, outside every timed part.
  std::vector<std::uint8_t> loopCells;
  std::vector<std::uint8_t> kernelCells(intervalsNs.size() * 5 + 8, 0);
  std::vector<double> loopMicros, kernelMicros;
  for (int round = 0; round < rounds; ++round) {
    std::size_t kernelBytes = 0;
    const auto runLoop = [&] {
      loopMicros.push_back(microsOf([&] {
        loopCells.clear();
        FluxPll loop(2000, loopCells);
        loop.runIntervals(intervalsNs.data(), intervalsNs.size(), SIZE_MAX);
        loop.finish();
      }));
    };
    const auto runKernel = [&] {
      kernelMicros.push_back(
          microsOf([&] { kernelBytes = pllKernel(intervalsNs.data(), intervalsNs.size(), 2000, kernelCells.data()); }));
    };
    // Interleaved, each first in every other round.
    if (round % 2 == 0) {
      runLoop();
      runKernel();
    } else {
      runKernel();
      runLoop();
    }
    if (kernelBytes != loopCells.size() || !std::equal(loopCells.begin(), loopCells.end(), kernelCells.begin())) {
      std::fprintf(stderr, "the loop and the kernel give different cells: the kernel times other work\n");
      return 1;
    }
  }
  const Spread loop = spreadOf(loopMicros), kernel = spreadOf(kernelMicros);
  std::printf("pll\t%zu intervals, %zu bytes of cells, equal\tloop %.0f us (quartiles %.0f-%.0f)\t"
              "kernel %.0f us (quartiles %.0f-%.0f)\tratio %.2f\n",
              intervalsNs.size(), loopCells.size(), loop.median, loop.lower, loop.upper, kernel.median, kernel.lower,
              kernel.upper, loop.median / kernel.median);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "make") return make(argv[2]);
    // atoi gives 0 for a word that is no number, and max turns that into one round, which the
    // medians need.
    if (argc == 3 && std::string(argv[1]) == "pll") return pll(std::max(1, std::atoi(argv[2])));
    if (argc >= 4 && std::string(argv[1]) == "decode") {
      return decode(std::max(1, std::atoi(argv[2])), std::vector<std::string>(argv + 3, argv + argc));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "Usage: %s make DIRECTORY | decode ROUNDS FILE... | pll ROUNDS\n",
               argc > 0 ? argv[0] : "image_formats_benchmark");
  // Wrong usage returns 2, while a failed read, decode or comparison returns 1.
  return 2;
}
