// HFE, the HxC floppy emulator's bitstream image, versions 1 and 3.
//
// Header, at offset 0 (the rest of its 512-byte block is padding):
//   0x00  8  "HXCPICFE" (v1) or "HXCHFEV3" (v3)
//   0x08  1  revision
//   0x09  1  cylinders
//   0x0A  1  sides
//   0x0B  1  track encoding
//   0x0C  2  bit rate, kbit/s
//   0x0E  2  rpm
//   0x10  1  interface mode
//   0x11  1  unused
//   0x12  2  track list offset, in 512-byte blocks
//   0x14  1  write allowed; 0x15 single step (0xFF) or double; 0x16.. the
//            alternate encodings of track 0
// Track list: per cylinder 4 bytes, the offset of its data in 512-byte
// blocks (2) and its length in bytes, both sides together (2). The data is
// 512-byte blocks, each 256 bytes of side 0 then 256 bytes of side 1; every
// byte holds 8 cells, the first in bit 0.
// v3 puts opcodes in the stream: bytes whose bit-reversed value has the top
// four bits set (never MFM data, which has no four 1 cells in a row):
// F0 no operation, F1 the index is here, F2 a new bit rate (one operand
// byte), F3 skip the first n cells of the byte after the operand, F4 a
// byte of random cells (a weak area).
#include <algorithm>
#include <cstring>

#include "bitstream_disk.h"
#include "d88_image.h"
#include "readers.h"
#include "sector_reading.h"

namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr char kV1Signature[] = "HXCPICFE";
constexpr char kV3Signature[] = "HXCHFEV3";
constexpr std::size_t kCylindersAt = 0x09;
constexpr std::size_t kSidesAt = 0x0A;
constexpr std::size_t kBitRateAt = 0x0C;
constexpr std::size_t kRpmAt = 0x0E;
constexpr std::size_t kTrackListAt = 0x12;
constexpr std::size_t kHeaderSize = 0x1A;
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kSideChunk = 256;
constexpr std::size_t kEntrySize = 4;

constexpr std::uint8_t kOpcodeMask = 0xF0;  // after bit reversal
constexpr std::uint8_t kNop = 0xF0;
constexpr std::uint8_t kSetIndex = 0xF1;
constexpr std::uint8_t kSetBitRate = 0xF2;
constexpr std::uint8_t kSkipBits = 0xF3;
constexpr std::uint8_t kRandom = 0xF4;

struct ReversedBytes {
  std::uint8_t table[256];
  constexpr ReversedBytes() : table() {
    for (int i = 0; i < 256; ++i) {
      int reversed = 0;
      for (int bit = 0; bit < 8; ++bit) reversed |= ((i >> bit) & 1) << (7 - bit);
      table[i] = static_cast<std::uint8_t>(reversed);
    }
  }
};
constexpr ReversedBytes kReversed;

// Cells gathered MSB first: whole bytes while the cells are byte-aligned,
// else shifted in through a small accumulator.
class CellBuffer {
 public:
  explicit CellBuffer(std::size_t capacityBytes) { packed_.reserve(capacityBytes + 1); }
  // Eight cells, the first in bit 7.
  void byte(std::uint8_t cells) { bits(cells, 8); }
  // The top `n` (0 to 8) cells of `cells`, first the highest.
  void bits(std::uint8_t cells, unsigned n) {
    if (n == 0) return;
    const unsigned used = static_cast<unsigned>(count_ % 8);
    count_ += n;
    if (used == 0) {
      packed_.push_back(static_cast<std::uint8_t>(cells & (0xFF00u >> n)));
      return;
    }
    // The byte in progress takes the first 8 - used cells; the rest start
    // a new one.
    const unsigned top = cells & (0xFF00u >> n);
    packed_.back() = static_cast<std::uint8_t>(packed_.back() | (top >> used));
    if (n > 8 - used) packed_.push_back(static_cast<std::uint8_t>(top << (8 - used)));
  }
  // Whole bytes, when the cells are byte-aligned, else one at a time.
  void bytes(const std::uint8_t* from, std::size_t n) {
    if (count_ % 8 == 0) {
      packed_.insert(packed_.end(), from, from + n);
      count_ += 8 * n;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) bits(from[i], 8);
  }
  std::size_t count() const { return count_; }
  std::vector<std::uint8_t>& packed() { return packed_; }

 private:
  std::vector<std::uint8_t> packed_;
  std::size_t count_ = 0;
};

// The `count` cells of `cells` begun at cell `first` and read round (the
// first `first` moved to the end).
CellBuffer rotatedCells(CellBuffer& cells, std::size_t first) {
  const std::size_t count = cells.count();
  const std::vector<std::uint8_t>& packed = cells.packed();
  CellBuffer turned(packed.size());
  auto append = [&](std::size_t from, std::size_t n) {
    // Eight cells at a time from any bit offset.
    std::size_t i = from;
    for (; i + 8 <= from + n; i += 8) {
      const std::size_t at = i >> 3;
      const unsigned shift = static_cast<unsigned>(i & 7);
      const unsigned pair = (unsigned{packed[at]} << 8) | (at + 1 < packed.size() ? packed[at + 1] : 0u);
      turned.bits(static_cast<std::uint8_t>(pair >> (8 - shift)), 8);
    }
    for (; i < from + n; ++i) turned.bits(static_cast<std::uint8_t>(((packed[i >> 3] >> (7 - (i & 7))) & 1u) << 7), 1);
  };
  append(first, count - first);
  append(0, first);
  return turned;
}

struct Header {
  bool v3 = false;
  unsigned cylinders = 0, sides = 0, bitRate = 0, rpm = 0;
  std::size_t listAt = 0;
};

// What the disk is called, decoded whole or a track at a time.
const char* diskName(const Header& header) { return header.v3 ? "HFE v3 image" : "HFE v1 image"; }

// The side's bytes in stream order, bit-reversed so the first cell is bit 7.
void gatherSide(const std::uint8_t* bytes, std::size_t base, std::size_t perSide, unsigned side,
                std::vector<std::uint8_t>& out) {
  out.resize(perSide);
  // A chunk of kSideChunk bytes from each block in turn.
  for (std::size_t done = 0, block = base + side * kSideChunk; done < perSide; block += kBlockSize) {
    const std::uint8_t* from = bytes + block;
    const std::size_t chunk = std::min(kSideChunk, perSide - done);
    for (std::size_t i = 0; i < chunk; ++i) out[done + i] = kReversed.table[from[i]];
    done += chunk;
  }
}

// Runs a v3 side's opcodes: the cells from the index on, into `cells`
// unless it is nullptr (the stream only checked). False with `problem` on
// an opcode without its operand or one that is unknown.
bool runOpcodes(const std::vector<std::uint8_t>& stream, CellBuffer* cells, std::string& problem) {
  std::size_t index = 0;
  bool indexSeen = false;
  int skip = 0;
  unsigned weak = 0x2B;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::uint8_t byte = stream[i];
    if ((byte & kOpcodeMask) != kOpcodeMask) {
      if (skip != 0) {
        // skip <= 8
        if (cells != nullptr) cells->bits(static_cast<std::uint8_t>(byte << skip), static_cast<unsigned>(8 - skip));
        skip = 0;
        continue;
      }
      // The run of cell bytes up to the next opcode, whole.
      std::size_t end = i + 1;
      while (end < stream.size() && (stream[end] & kOpcodeMask) != kOpcodeMask) ++end;
      if (cells != nullptr) cells->bytes(stream.data() + i, end - i);
      i = end - 1;
      continue;
    }
    switch (byte) {
      case kNop: break;
      case kSetIndex:
        if (!indexSeen && cells != nullptr) index = cells->count();
        indexSeen = true;
        break;
      case kSetBitRate:
      case kSkipBits:
        if (i + 1 >= stream.size()) {
          problem = "an opcode at the end of a track has no operand";
          return false;
        }
        ++i;
        // Operands are reversed with the rest of the stream, as written.
        if (byte == kSkipBits) {
          if (stream[i] > 8) {
            problem = "a skip of " + std::to_string(stream[i]) + " cells, more than a byte";
            return false;
          }
          skip = stream[i];
        }
        break;
      case kRandom:
        // A weak area reads differently every time; any fixed cells that
        // break the CRC stand for it. (xorshift: no state outside.)
        weak ^= weak << 3;
        weak ^= weak >> 5;
        if (cells != nullptr) {
          cells->bits(static_cast<std::uint8_t>((weak & 0x54) << skip), static_cast<unsigned>(8 - skip));
        }
        skip = 0;
        break;
      default:
        problem = "an unknown opcode (0x" + std::string(1, "0123456789ABCDEF"[byte >> 4]) +
                  std::string(1, "0123456789ABCDEF"[byte & 15]) + ") in a track";
        return false;
    }
  }
  // The stream is kept from the index round to it again.
  if (cells != nullptr && index != 0 && index < cells->count()) *cells = rotatedCells(*cells, index);
  return true;
}

// Whether a v3 side's opcodes can be run, as runOpcodes(stream, nullptr,
// problem) tells, read straight from the file's blocks: only the opcodes
// and their operands are reversed, the cell bytes between them only
// looked at. A byte is an opcode when its reversed value has the top four
// bits set, that is when its own low four bits are.
bool sideOpcodesRun(const std::uint8_t* bytes, std::size_t base, std::size_t perSide, unsigned side,
                    std::string& problem) {
  bool operandNext = false;
  std::uint8_t operandOf = 0;
  for (std::size_t chunkStart = 0, block = base + side * kSideChunk; chunkStart < perSide;
       chunkStart += kSideChunk, block += kBlockSize) {
    const std::uint8_t* chunk = bytes + block;
    const std::size_t chunkSize = std::min(kSideChunk, perSide - chunkStart);
    for (std::size_t j = 0; j < chunkSize; ++j) {
      // Eight bytes at a time while none is an opcode: a low nibble of 0xF
      // is the only one that carries into bit 4 when 1 is added to it.
      while (!operandNext && j + 8 <= chunkSize) {
        std::uint64_t word;
        std::memcpy(&word, chunk + j, 8);
        if ((((word & 0x0F0F0F0F0F0F0F0Fu) + 0x0101010101010101u) & 0x1010101010101010u) != 0) break;
        j += 8;
      }
      if (j == chunkSize) break;
      if (operandNext) {  // Operands are reversed with the rest of the stream, as written.
        operandNext = false;
        const std::uint8_t operand = kReversed.table[chunk[j]];
        if (operandOf == kSkipBits && operand > 8) {
          problem = "a skip of " + std::to_string(operand) + " cells, more than a byte";
          return false;
        }
        continue;
      }
      if ((chunk[j] & 0x0F) != 0x0F) continue;
      const std::uint8_t opcode = kReversed.table[chunk[j]];
      switch (opcode) {
        case kNop:
        case kSetIndex:
        case kRandom: break;
        case kSetBitRate:
        case kSkipBits:
          if (chunkStart + j + 1 >= perSide) {
            problem = "an opcode at the end of a track has no operand";
            return false;
          }
          operandNext = true;
          operandOf = opcode;
          break;
        default:
          problem = "an unknown opcode (0x" + std::string(1, "0123456789ABCDEF"[opcode >> 4]) +
                    std::string(1, "0123456789ABCDEF"[opcode & 15]) + ") in a track";
          return false;
      }
    }
  }
  return true;
}

// Where one cylinder's data lies: from `base`, each side `perSide` bytes.
struct CylinderData {
  unsigned cylinder = 0;
  std::size_t base = 0, perSide = 0;
  unsigned sides = 0;  // those read: the header's, or only side 0 where side 1 is cut short
};

// The track of one side of a cylinder. False, with `problem`, on a v3
// stream it cannot run.
bool decodeSide(const std::uint8_t* bytes, const CylinderData& data, unsigned side, bool v3,
                std::vector<std::uint8_t>& stream, DecodedTrack& track, std::string& problem) {
  gatherSide(bytes, data.base, data.perSide, side, stream);
  const int cylinder = static_cast<int>(data.cylinder);
  if (!v3) {
    track = decodeTrack(cylinder, static_cast<int>(side), stream.data(), stream.size() * 8);
    return true;
  }
  CellBuffer cells(data.perSide);
  if (!runOpcodes(stream, &cells, problem)) {
    problem = "cylinder " + std::to_string(data.cylinder) + " side " + std::to_string(side) + ": " + problem;
    return false;
  }
  track = decodeTrack(cylinder, static_cast<int>(side), cells.packed().data(), cells.count());
  return true;
}

// The header, false with `problem` when it is not one this reader takes.
bool readHeader(const std::uint8_t* bytes, std::size_t size, Header& header, std::string& problem) {
  if (!headerPresent(size, kHeaderSize, problem)) return false;
  header.v3 = std::memcmp(bytes, kV3Signature, kSignatureSize) == 0;
  header.cylinders = bytes[kCylindersAt];
  header.sides = bytes[kSidesAt];
  header.bitRate = readLe16(bytes + kBitRateAt);
  header.rpm = readLe16(bytes + kRpmAt);
  header.listAt = std::size_t{readLe16(bytes + kTrackListAt)} * kBlockSize;
  if (!geometryInRange(header.cylinders, header.sides, problem)) return false;
  if (!ByteRange(bytes, size).holds(header.listAt, header.cylinders, kEntrySize)) {
    problem = "the track list (" + std::to_string(header.cylinders) + " entries at " + std::to_string(header.listAt) +
              ") passes the end of the file";
    return false;
  }
  return true;
}

// Every cylinder of the track list that holds data, in turn, until one is
// broken: `damage` then says why.
std::vector<CylinderData> listCylinders(const std::uint8_t* bytes, std::size_t size, const Header& header,
                                        std::string& damage) {
  std::vector<CylinderData> cylinders;
  const std::size_t zeros = zeroPaddingFrom(bytes, size);
  // Every block is read once: cylinders that share blocks (which no writer
  // makes) would let a small file ask for much work.
  std::uint64_t bytesLeft = size;
  for (unsigned cylinder = 0; cylinder < header.cylinders; ++cylinder) {
    const std::uint8_t* entry = bytes + header.listAt + cylinder * kEntrySize;
    const std::size_t base = std::size_t{readLe16(entry)} * kBlockSize;
    const std::size_t perSide = readLe16(entry + 2) / 2;
    if (perSide == 0) continue;
    const std::string which = "the data of cylinder " + std::to_string(cylinder);
    // The last byte of side 1 is the farthest any side reads.
    const std::size_t last = ((perSide - 1) / kSideChunk) * kBlockSize + kSideChunk + (perSide - 1) % kSideChunk;
    if (!ByteRange(bytes, size).holds(base, std::uint64_t{last} + 1)) {
      damage = which + " (" + std::to_string(perSide * 2) + " bytes at " + std::to_string(base) +
               ") passes the end of the file";
      return cylinders;
    }
    if (perSide * 2 > bytesLeft) {
      damage = which + " and the cylinders before it are more than the file holds";
      return cylinders;
    }
    // The zeros that end the file are damage only where a side read runs
    // into them: zeros after a whole side 0 (the padding of its last chunk,
    // a side 1 never written, as on a single-sided disk) are none. A side 1
    // cut short is left out, its side 0 kept.
    const std::size_t last0 = last - kSideChunk;
    const bool side0Whole = base + last0 < zeros;
    bool side1Blank = true;
    for (std::size_t chunk = base + kSideChunk; side1Blank && chunk < zeros && chunk <= base + last;
         chunk += kBlockSize) {
      const std::uint8_t* from = bytes + chunk;
      side1Blank = std::all_of(from, from + std::min(kSideChunk, zeros - chunk), [](std::uint8_t b) { return b == 0; });
    }
    bytesLeft -= perSide * 2;
    if (!side0Whole) {
      runsIntoZeros(base, last0 + 1, zeros, which, damage);
      return cylinders;
    }
    if (header.sides > 1 && !side1Blank && base + last >= zeros) {
      cylinders.push_back({cylinder, base, perSide, 1});
      runsIntoZeros(base + kSideChunk, last + 1 - kSideChunk, zeros, which + " side 1", damage);
      return cylinders;
    }
    cylinders.push_back({cylinder, base, perSide, header.sides});
  }
  return cylinders;
}

}  // namespace

ClaimEvidence claimsHfe(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t) {
  return prefixSize >= kSignatureSize && (std::memcmp(prefix, kV1Signature, kSignatureSize) == 0 ||
                                          std::memcmp(prefix, kV3Signature, kSignatureSize) == 0)
             ? kSignatureFound
             : kNoClaim;
}

bool decodeHfe(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem) {
  Header header;
  if (!readHeader(bytes, size, header, problem)) return false;
  disk = DecodedDisk{};
  disk.name = diskName(header);
  disk.format = std::string(header.v3 ? "HFE v3, " : "HFE v1, ") +
                describeGeometry(header.bitRate, header.rpm, header.cylinders, header.sides);
  std::string damage;
  const std::vector<CylinderData> cylinders = listCylinders(bytes, size, header, damage);
  std::vector<std::uint8_t> stream;
  // A side that cannot be run is damage before any the list found later.
  std::string sideDamage;
  for (std::size_t c = 0; c < cylinders.size() && sideDamage.empty(); ++c) {
    for (unsigned side = 0; side < cylinders[c].sides && sideDamage.empty(); ++side) {
      DecodedTrack track;
      if (decodeSide(bytes, cylinders[c], side, header.v3, stream, track, sideDamage)) {
        disk.tracks.push_back(std::move(track));
      }
    }
  }
  if (!sideDamage.empty()) damage = sideDamage;
  if (!damage.empty()) {
    endAtDamage(disk, header.bitRate, damage, problem, nullptr);
  } else if (!placeBitstreamTracks(disk, header.bitRate, problem, nullptr)) {
    return false;
  }
  return damage.empty();
}

bool listHfe(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem) {
  listing = TrackListing{};
  Header header;
  if (!readHeader(bytes, size, header, problem)) return false;
  const std::vector<CylinderData> cylinders = listCylinders(bytes, size, header, problem);
  if (!problem.empty()) return false;
  listing.name = diskName(header);
  for (const CylinderData& data : cylinders) {
    for (unsigned side = 0; side < data.sides; ++side) {
      // A v3 stream that cannot be run is damage the whole decode stops at.
      if (header.v3 && !sideOpcodesRun(bytes, data.base, data.perSide, side, problem)) return false;
      ListedTrack listed;
      listed.cylinder = static_cast<int>(data.cylinder);
      listed.head = static_cast<int>(side);
      listed.decode = [bytes, data, side, v3 = header.v3] {
        std::vector<std::uint8_t> sideStream;
        DecodedTrack track;
        std::string unused;
        decodeSide(bytes, data, side, v3, sideStream, track, unused);
        return track;
      };
      listing.tracks.push_back(std::move(listed));
    }
  }
  return true;
}
