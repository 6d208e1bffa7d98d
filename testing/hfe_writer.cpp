#include "hfe_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace fixture {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kHalf = 256;

std::uint8_t reversed(std::uint8_t byte) {
  std::uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) out = static_cast<std::uint8_t>(out | (((byte >> bit) & 1) << (7 - bit)));
  return out;
}

void putLe16(Bytes& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Every side's stream as bytes MSB first (the first cell in bit 7), one
// pair per cylinder.
using Streams = std::vector<std::pair<Bytes, Bytes>>;

Bytes writeHfe(const char* signature, const Streams& streams, const BitstreamGeometry& geometry, std::uint8_t pad) {
  Bytes file(kBlock, 0xFF);
  std::memcpy(file.data(), signature, 8);
  file[0x08] = 0;
  file[0x09] = static_cast<std::uint8_t>(geometry.cylinders);
  file[0x0A] = 2;
  file[0x0B] = 0;  // ISO IBM MFM
  putLe16(file, 0x0C, geometry.bitRateKbps);
  putLe16(file, 0x0E, geometry.rpm);
  file[0x10] = 0x07;  // generic Shugart
  file[0x11] = 0x01;
  putLe16(file, 0x12, 1);
  file[0x14] = 0xFF;
  file[0x15] = 0xFF;  // single step: the file's cylinders are the drive's
  file[0x16] = 0xFF;
  file[0x18] = 0xFF;
  const std::size_t listBlocks = (streams.size() * 4 + kBlock - 1) / kBlock;
  file.resize(kBlock * (1 + std::max<std::size_t>(listBlocks, 1)), 0xFF);
  for (std::size_t c = 0; c < streams.size(); ++c) {
    const std::size_t perSide = std::max(streams[c].first.size(), streams[c].second.size());
    const std::size_t blocks = (perSide + kHalf - 1) / kHalf;
    putLe16(file, kBlock + c * 4, static_cast<unsigned>(file.size() / kBlock));
    putLe16(file, kBlock + c * 4 + 2, static_cast<unsigned>(perSide * 2));
    const std::size_t base = file.size();
    file.resize(base + blocks * kBlock, reversed(pad));
    for (int side = 0; side < 2; ++side) {
      const Bytes& stream = side == 0 ? streams[c].first : streams[c].second;
      for (std::size_t i = 0; i < stream.size(); ++i) {
        file[base + (i / kHalf) * kBlock + side * kHalf + i % kHalf] = reversed(stream[i]);
      }
    }
  }
  return file;
}

Streams pairUp(const std::vector<TrackCells>& tracks, const std::function<Bytes(const TrackCells&)>& stream) {
  Streams streams;
  for (std::size_t t = 0; t + 1 < tracks.size(); t += 2) streams.push_back({stream(tracks[t]), stream(tracks[t + 1])});
  return streams;
}

}  // namespace

Bytes writeHfeV1(const std::vector<TrackCells>& tracks, const BitstreamGeometry& geometry) {
  return writeHfe(
      "HXCPICFE",
      pairUp(tracks,
             [](const TrackCells& t) { return Bytes(t.packed.begin(), t.packed.begin() + (t.cellCount + 7) / 8); }),
      geometry, 0x4E);
}

Bytes writeHfeV3(const std::vector<TrackCells>& tracks, const BitstreamGeometry& geometry,
                 const HfeV3Streams& options) {
  const auto stream = [&](const TrackCells& track) {
    const std::size_t whole = track.cellCount / 8;
    Bytes out = {0xF2, static_cast<std::uint8_t>(36000000 / (geometry.bitRateKbps * 1000 * 2))};
    auto emit = [&](std::size_t byteIndex) {
      const bool weak =
          std::find(options.weakBytes.begin(), options.weakBytes.end(), byteIndex) != options.weakBytes.end();
      if (weak) {
        out.push_back(0xF4);
      } else {
        out.push_back(track.packed[byteIndex]);
      }
      if (options.nopEvery != 0 && byteIndex % options.nopEvery == options.nopEvery - 1) out.push_back(0xF0);
    };
    // From indexAtByte to the end, the cells beyond the last whole byte
    // behind a skip, then the index, then the start: the track's cells in
    // their order round from indexAtByte.
    const std::size_t from = std::min(options.indexAtByte, whole);
    for (std::size_t i = from; i < whole; ++i) emit(i);
    const std::size_t rest = track.cellCount % 8;
    if (rest != 0) {
      // The last `rest` cells, MSB first, as the low bits of a byte whose
      // first 8 - rest cells are skipped.
      out.push_back(0xF3);
      out.push_back(static_cast<std::uint8_t>(8 - rest));
      out.push_back(static_cast<std::uint8_t>(track.packed[whole] >> (8 - rest)));
    }
    out.push_back(0xF1);
    for (std::size_t i = 0; i < from; ++i) emit(i);
    return out;
  };
  Streams streams = pairUp(tracks, stream);
  // Both sides of a cylinder as long as each other: no-operations at the end.
  for (auto& [first, second] : streams) {
    const std::size_t length = std::max(first.size(), second.size());
    first.resize(length, 0xF0);
    second.resize(length, 0xF0);
  }
  return writeHfe("HXCHFEV3", streams, geometry, 0xF0);
}

Bytes hfeV1Image(const DiskBuilder& disk, const BitstreamGeometry& geometry) {
  return writeHfeV1(encodeDisk(disk, geometry.cylinders, geometry.doubleStep), geometry);
}

Bytes hfeV3Image(const DiskBuilder& disk, const BitstreamGeometry& geometry, const HfeV3Streams& streams) {
  return writeHfeV3(encodeDisk(disk, geometry.cylinders, geometry.doubleStep), geometry, streams);
}

}  // namespace fixture
