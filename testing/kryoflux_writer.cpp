/*
 * Encodes tracks of cells as KryoFlux streams, one file per track. trackStream lays the cells out
 * in time, turns each set cell into the sample-clock ticks since the previous one and passes that
 * count to StreamWriter, which picks the block form and slips in no-ops and info blocks. Index
 * blocks are queued as the index passes and written some values later. One jitter generator runs
 * through all the tracks in turn, so the bytes depend on the seed and on the order of the tracks.
 */
#include "kryoflux_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace fixture {

namespace {

constexpr double kNominalCellSeconds = 2e-6;  // 250 kbit/s MFM
constexpr std::size_t kLeadCells = 3000;      // read before the first index and after the last
constexpr std::uint8_t kOpOverflow = 0x0B;
constexpr std::uint8_t kOpFlux3 = 0x0C;
constexpr std::uint8_t kOpOob = 0x0D;
constexpr std::uint8_t kOpNop2 = 0x09;
constexpr std::uint8_t kFirstFlux1 = 0x0E;
constexpr std::uint8_t kOobInfo = 0x01, kOobIndexMark = 0x02, kOobEndOfStream = 0x03, kOobText = 0x04, kOobEof = 0x0D;
constexpr std::size_t kInfoEvery = 8192;  // stream bytes between stream info blocks
constexpr int kIndexLag = 5;              // values written between an index and its block

// A linear congruential generator: unsigned 32-bit arithmetic wraps, so a seed gives the same
// sequence everywhere. next() skips the low eight bits, which repeat soonest, and scales the next
// sixteen: 0 becomes -1 and 65535 becomes 1.
struct Lcg {
  std::uint32_t state;
  double next() {  // in [-1, 1]
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xFFFF) / 32767.5 - 1.0;
  }
};

void le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(Bytes& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

// Keeps two lengths apart: position_ counts only the bytes sent through isb(), while out also
// holds the out-of-band blocks. Positions quoted inside blocks are therefore not offsets into the
// file.
class StreamWriter {
 public:
  void flux(std::uint64_t samples) {
    // Each overflow block stands for 0x10000 ticks: 0x12345 becomes one overflow and then 0C 23
    // 45.
    for (; samples >= 0x10000; samples -= 0x10000) isb(kOpOverflow);
    // A one-byte value is its own block code, so values below 0x0E, which would read as other
    // codes, take the two-byte form: 0x0A is written 00 0A, and 0x123 is written 01 23.
    if (samples >= kFirstFlux1 && samples <= 0xFF) {
      isb(static_cast<std::uint8_t>(samples));
    } else if (samples < 0x800) {
      isb(static_cast<std::uint8_t>(samples >> 8));
      isb(static_cast<std::uint8_t>(samples));
    } else {
      isb(kOpFlux3);
      isb(static_cast<std::uint8_t>(samples >> 8));
      isb(static_cast<std::uint8_t>(samples));
    }
    if (++values_ % 1000 == 0) {
      isb(kOpNop2);
      isb(0);
    }
    // Between blocks, now and then: where the device is in the stream.
    if (position_ / kInfoEvery != lastInfo_) {
      // Compares quotients because a value can take several bytes and step over an exact multiple.
      // Running after a whole value keeps the info block from splitting one.
      lastInfo_ = position_ / kInfoEvery;
      Bytes body;
      le32(body, position_);
      le32(body, 100);  // transfer time, ms
      oob(kOobInfo, body);
    }
  }
  // Leaves position_ alone. The size field has 16 bits, so a body must stay under 64 KiB.
  void oob(std::uint8_t type, const Bytes& body) {
    out.push_back(kOpOob);
    out.push_back(type);
    le16(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  std::uint32_t position() const { return position_; }
  Bytes out;

 private:
  void isb(std::uint8_t byte) {
    out.push_back(byte);
    ++position_;
  }
  std::uint32_t position_ = 0;
  std::uint32_t lastInfo_ = 0;
  unsigned values_ = 0;
};

Bytes trackStream(const TrackCells& source, const StreamSetOptions& options, Lcg& jitter) {
  StreamWriter writer;
  if (options.clockStated) {
    char text[128];
    std::snprintf(text, sizeof text, "name=KryoFlux DiskSystem, sck=%.7f, ick=%.10f", options.sampleClockHz,
                  options.sampleClockHz / 8);
    const std::string info(text);
    writer.oob(kOobText, Bytes(info.begin(), info.end()));
  }
  // Writing without the clock stated means the device's usual one.
  const double clock = options.clockStated ? options.sampleClockHz : 24027428.5714285;
  // With the default offset of 10 a cell lasts 2e-6 * 1010 / 1000 = 2.02 microseconds.
  const double cellSeconds = kNominalCellSeconds * (1000.0 + options.speedOffsetPermille) / 1000.0;
  auto samplesAt = [clock](double seconds) { return static_cast<std::uint64_t>(std::floor(seconds * clock)); };
  // The cells in order as the head meets them: the end of the track, then
  // each revolution from its index, then the start again.
  std::vector<TrackCells> laps;
  for (int r = 0; r < options.revolutions; ++r) {
    // A fresh copy for each revolution, so what alter does to one does not carry into the next.
    // The stretches before the first index and after the last come from the unaltered source.
    TrackCells lap = source;
    if (options.alter) options.alter(r, lap);
    laps.push_back(std::move(lap));
  }
  double time = 0;
  std::uint64_t lastFlux = 0;
  struct Index {
    std::uint32_t position, counter, indexClock;
    int due;  // values still to write before its block
  };
  std::vector<Index> indexes;
  auto cellsOf = [&](const TrackCells& cells, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (cells.cell(i)) {
        // A transition sits in the middle of its cell; with a jitter of 40 it falls between 0.46
        // and 0.54 of the way through.
        const double at = time + cellSeconds * (0.5 + options.jitterPermille / 1000.0 * jitter.next());
        std::uint64_t sample = samplesAt(at);
        // Keeps the ticks strictly rising, since the unsigned difference below would wrap if a
        // jittered transition fell before the last one.
        if (sample <= lastFlux) sample = lastFlux + 1;
        writer.flux(sample - lastFlux);
        lastFlux = sample;
        // An index gets its block only once five more transitions have been written, so the cells
        // after the last index must hold at least that many.
        for (Index& index : indexes) {
          if (index.due > 0 && --index.due == 0) {
            Bytes body;
            le32(body, index.position);
            le32(body, index.counter);
            le32(body, index.indexClock);
            writer.oob(kOobIndexMark, body);
          }
        }
      }
      time += cellSeconds;
    }
  };
  // Must run between two cells, while time stands at the index: it notes the stream position, the
  // ticks since the last transition and the time in eighths of the sample clock.
  auto index = [&]() {
    const std::uint64_t now = samplesAt(time);
    indexes.push_back({writer.position(), static_cast<std::uint32_t>(now - lastFlux),
                       static_cast<std::uint32_t>(now / 8), kIndexLag});
  };
  const std::size_t lead = std::min(kLeadCells, source.cellCount);
  cellsOf(source, source.cellCount - lead, source.cellCount);
  for (const TrackCells& lap : laps) {
    index();
    cellsOf(lap, 0, lap.cellCount);
  }
  // Closes the last revolution, so three revolutions carry four indexes.
  index();
  cellsOf(source, 0, lead);
  Bytes end;
  le32(end, writer.position());
  le32(end, 0);
  writer.oob(kOobEndOfStream, end);
  // Put in directly because oob() would write the size of a real body, and none follows here.
  writer.out.insert(writer.out.end(), {kOpOob, kOobEof, 0x0D, 0x0D});
  return writer.out;
}

}  // namespace

// Files are keyed by cylinder and head, so a second track with the same pair replaces the first,
// though it still advances the jitter.
std::map<std::string, Bytes> streamSet(const std::vector<TrackCells>& tracks, const StreamSetOptions& options) {
  std::map<std::string, Bytes> files;
  Lcg jitter{options.seed};
  for (const TrackCells& track : tracks) {
    char name[32];
    std::snprintf(name, sizeof name, "track%02d.%d.raw", track.cylinder, track.head);
    files[name] = trackStream(track, options, jitter);
  }
  return files;
}

std::map<std::string, Bytes> streamSetImage(const DiskBuilder& disk, const StreamSetOptions& options) {
  return streamSet(encodeDisk(disk, 40), options);
}

void writeStreamSet(const std::string& directory, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, bytes] : files) writeFile(directory + "/" + name, bytes);
}

}  // namespace fixture
