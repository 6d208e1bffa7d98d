// Teledisk files written from the format's documentation (Dave Dunfield's
// notes on the TD0 layout, Okumura and Yoshizaki's description of LZHUF),
// with constants, CRC and compressor of their own: nothing here comes from
// the reader.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "image_writers.h"

namespace fixture {

namespace {

// The header and record fields as documented.
constexpr std::uint8_t kVersion21 = 21;
constexpr std::uint8_t kRate250 = 0, kRate500 = 2;
constexpr std::uint8_t kStepHasComment = 0x80;
constexpr std::uint8_t kHeadFm = 0x80;
constexpr std::uint8_t kLastTrack = 0xFF;
constexpr std::uint8_t kFlagCrcError = 0x02, kFlagDeleted = 0x04, kFlagUnallocated = 0x10, kFlagNoData = 0x20;
constexpr std::uint8_t kRaw = 0, kRepeated = 1, kRuns = 2;

// CRC-16 of polynomial 0xA097, MSB first, from 0, by a table of the 256
// byte values.
std::uint16_t crc16A097(const std::uint8_t* bytes, std::size_t length) {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> values{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      unsigned value = byte << 8;
      for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value & 0x8000) != 0 ? 0xA097u : 0u);
      values[byte] = static_cast<std::uint16_t>(value);
    }
    return values;
  }();
  unsigned crc = 0;
  for (std::size_t i = 0; i < length; ++i) crc = ((crc << 8) ^ table[((crc >> 8) ^ bytes[i]) & 0xFF]) & 0xFFFF;
  return static_cast<std::uint16_t>(crc);
}

void putLe16(Bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Runs of at least this many equal 2-byte pairs become repeat fragments.
constexpr std::size_t kShortestRun = 4;

// Method 2: literal fragments and repeats of 2-byte patterns.
Bytes fragments(const Bytes& data) {
  Bytes out;
  std::size_t literalFrom = 0, i = 0;
  auto flushLiteral = [&](std::size_t to) {
    while (literalFrom < to) {
      const std::size_t length = std::min<std::size_t>(255, to - literalFrom);
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(length));
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(literalFrom),
                 data.begin() + static_cast<std::ptrdiff_t>(literalFrom + length));
      literalFrom += length;
    }
  };
  while (i + 1 < data.size()) {
    std::size_t pairs = 1;
    while (i + 2 * pairs + 1 < data.size() && pairs < 255 && data[i + 2 * pairs] == data[i] &&
           data[i + 2 * pairs + 1] == data[i + 1]) {
      ++pairs;
    }
    if (pairs >= kShortestRun) {
      flushLiteral(i);
      out.push_back(1);
      out.push_back(static_cast<std::uint8_t>(pairs));
      out.push_back(data[i]);
      out.push_back(data[i + 1]);
      i += 2 * pairs;
      literalFrom = i;
    } else {
      ++i;
    }
  }
  flushLiteral(data.size());
  return out;
}

// The data block: a repeated pattern when the whole sector is one, runs of
// fragments when they are shorter than the bytes, else the bytes.
Bytes dataBlock(const Bytes& data) {
  Bytes body;
  bool onePattern = data.size() >= 2 && data.size() % 2 == 0;
  for (std::size_t i = 2; onePattern && i < data.size(); ++i) onePattern = data[i] == data[i - 2];
  if (onePattern) {
    body = {kRepeated};
    putLe16(body, data.size() / 2);
    body.push_back(data[0]);
    body.push_back(data[1]);
  } else {
    const Bytes runs = fragments(data);
    body = {runs.size() < data.size() ? kRuns : kRaw};
    const Bytes& payload = runs.size() < data.size() ? runs : data;
    body.insert(body.end(), payload.begin(), payload.end());
  }
  Bytes block;
  putLe16(block, body.size());
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// LZHUF as Okumura and Yoshizaki describe it: a 4,096-byte ring whose
// first 4,036 places start as spaces, matches of 3 to 60 bytes, one
// adaptive Huffman tree over 314 symbols (256 literals, then the lengths)
// kept as nodes ordered by frequency, halved and rebuilt when the root's
// frequency reaches 0x8000, and each match's distance - 1 sent as a fixed
// code for its upper 6 bits and then its lower 6 bits.
constexpr int kChars = 314;             // 256 literals and 58 lengths
constexpr int kNodes = 2 * kChars - 1;  // T in the description
constexpr int kRootNode = kNodes - 1;   // R
constexpr unsigned kFrequencyLimit = 0x8000;
constexpr std::size_t kRing = 4096, kLongest = 60, kShortest = 3;

// The documented codes of the upper 6 bits (p_len, p_code).
constexpr std::uint8_t kUpperLength[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                           6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                           7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr std::uint8_t kUpperCode[64] = {0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90,
                                         0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2,
                                         0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC,
                                         0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0, 0xF1, 0xF2, 0xF3,
                                         0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

class BitWriter {
 public:
  // The top `bits` of the 16-bit `value`, first bit first.
  void putTop(unsigned value, int bits) {
    for (int i = 0; i < bits; ++i) put(((value << i) & 0x8000) != 0);
  }
  Bytes finish() {
    if (used_ > 0) bytes_.push_back(current_);
    return bytes_;
  }

 private:
  void put(bool one) {
    if (one) current_ = static_cast<std::uint8_t>(current_ | (0x80 >> used_));
    if (++used_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  Bytes bytes_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// The adaptive tree: freq, son and prnt of the description, a leaf's son
// being its symbol + kNodes, a leaf's parent kept at prnt[symbol + kNodes].
class AdaptiveTree {
 public:
  AdaptiveTree() {
    for (int i = 0; i < kChars; ++i) {
      freq_[i] = 1;
      son_[i] = i + kNodes;
      prnt_[i + kNodes] = i;
    }
    for (int i = 0, j = kChars; j <= kRootNode; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      prnt_[i] = prnt_[i + 1] = j;
    }
    freq_[kNodes] = 0xFFFF;
    prnt_[kRootNode] = 0;
  }

  void encode(BitWriter& out, int symbol) {
    // Up from the leaf: each node's parity is the branch taken to it. The
    // tree is at most kChars deep, so the bits are kept apart rather than
    // in one 16-bit word.
    bool path[kChars];
    int length = 0;
    for (int k = prnt_[symbol + kNodes]; k != kRootNode; k = prnt_[k]) path[length++] = (k & 1) != 0;
    while (length > 0) out.putTop(path[--length] ? 0x8000u : 0u, 1);
    update(symbol);
  }

 private:
  void update(int symbol) {
    if (freq_[kRootNode] == kFrequencyLimit) rebuild();
    int c = prnt_[symbol + kNodes];
    do {
      const unsigned k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {}
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const int i = son_[c];
        prnt_[i] = l;
        if (i < kNodes) prnt_[i + 1] = l;
        const int j = son_[l];
        son_[l] = i;
        prnt_[j] = c;
        if (j < kNodes) prnt_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
      c = prnt_[c];
    } while (c != 0);
  }

  void rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
      if (son_[i] >= kNodes) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0, node = kChars; node < kNodes; i += 2, ++node) {
      const unsigned f = freq_[i] + freq_[i + 1];
      freq_[node] = f;
      int k = node - 1;
      while (f < freq_[k]) --k;
      ++k;
      for (int m = node; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = i;
    }
    for (int i = 0; i < kNodes; ++i) {
      const int k = son_[i];
      prnt_[k] = i;
      if (k < kNodes) prnt_[k + 1] = i;
    }
  }

  unsigned freq_[kNodes + 1];
  int prnt_[kNodes + kChars];
  int son_[kNodes];
};

// Greedy longest matches, found through a hash of three bytes and chains
// of earlier places; a match reaches back no further than the ring keeps,
// and over bytes already written only, unless `matchStartingSpaces`: then
// also into the spaces the ring starts with, as the description allows.
Bytes compress(const Bytes& input, bool matchStartingSpaces) {
  AdaptiveTree tree;
  BitWriter bits;
  constexpr std::size_t kHashSize = 1 << 14, kTries = 48, kNone = static_cast<std::size_t>(-1);
  // The ring's starting spaces as the text before the input: the input's
  // first byte goes to ring place kRing - kLongest, so a place in the text
  // and its distance back are the ring's own.
  const std::size_t startingSpaces = matchStartingSpaces ? kRing - kLongest : 0;
  Bytes data(startingSpaces + input.size(), ' ');
  std::copy(input.begin(), input.end(), data.begin() + static_cast<std::ptrdiff_t>(startingSpaces));
  std::vector<std::size_t> head(kHashSize, kNone), previous(data.size(), kNone);
  auto hashAt = [&](std::size_t at) {
    return ((std::size_t{data[at]} << 8) ^ (std::size_t{data[at + 1]} << 4) ^ data[at + 2]) & (kHashSize - 1);
  };
  auto remember = [&](std::size_t at) {
    if (at + kShortest > data.size()) return;
    const std::size_t hash = hashAt(at);
    previous[at] = head[hash];
    head[hash] = at;
  };
  for (std::size_t at = 0; at < startingSpaces; ++at) remember(at);
  std::size_t at = startingSpaces;
  while (at < data.size()) {
    std::size_t bestLength = 0, bestDistance = 0;
    if (at + kShortest <= data.size()) {
      std::size_t tries = 0;
      for (std::size_t place = head[hashAt(at)]; place != kNone && tries < kTries; place = previous[place], ++tries) {
        const std::size_t distance = at - place;
        if (distance > kRing - kLongest) break;
        std::size_t length = 0;
        while (length < kLongest && at + length < data.size() && data[place + length] == data[at + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
        }
        if (length == kLongest) break;
      }
    }
    if (bestLength < kShortest) {
      tree.encode(bits, data[at]);
      remember(at);
      ++at;
      continue;
    }
    tree.encode(bits, static_cast<int>(256 + bestLength - kShortest));
    const std::size_t position = bestDistance - 1;
    const std::size_t upper = position >> 6;
    bits.putTop(static_cast<unsigned>(kUpperCode[upper]) << 8, kUpperLength[upper]);
    bits.putTop(static_cast<unsigned>(position & 0x3F) << 10, 6);
    for (std::size_t k = 0; k < bestLength; ++k) remember(at + k);
    at += bestLength;
  }
  // Two bytes of zero bits after the last code: MAME 0.251's reader never
  // returns from a stream that ends within the 16 bits it reads ahead (it
  // rereads the end of the file forever), and every reader stops at the
  // end mark before these.
  Bytes packed = bits.finish();
  packed.push_back(0);
  packed.push_back(0);
  return packed;
}

}  // namespace

Bytes telediskCompress(const Bytes& data, bool matchStartingSpaces) { return compress(data, matchStartingSpaces); }

Bytes writeTeledisk(const DiskBuilder& disk, bool advanced, const std::string& comment, bool matchStartingSpaces) {
  Bytes header = {static_cast<std::uint8_t>(advanced ? 't' : 'T'),
                  static_cast<std::uint8_t>(advanced ? 'd' : 'D'),
                  0x00,
                  0x00,
                  kVersion21,
                  disk.media() == 0x20 ? kRate500 : kRate250,
                  1,
                  static_cast<std::uint8_t>(comment.empty() ? 0 : kStepHasComment),
                  0,
                  2};
  putLe16(header, crc16A097(header.data(), header.size()));
  Bytes stream;
  if (!comment.empty()) {
    Bytes block;
    putLe16(block, comment.size());
    for (std::uint8_t date : {126, 0, 1, 0, 0, 0}) block.push_back(date);
    for (char c : comment) block.push_back(static_cast<std::uint8_t>(c == '\n' ? 0 : c));
    putLe16(stream, crc16A097(block.data(), block.size()));
    stream.insert(stream.end(), block.begin(), block.end());
  }
  for (const auto& [index, records] : disk.tracks()) {
    if (records.empty()) continue;
    if (records.size() >= kLastTrack)
      throw std::invalid_argument("track " + std::to_string(index) + ": too many sectors");
    const bool fm = records.front().density == 0x40;
    Bytes trackHeader = {static_cast<std::uint8_t>(records.size()), static_cast<std::uint8_t>(index / 2),
                         static_cast<std::uint8_t>(index % 2 | (fm ? kHeadFm : 0))};
    trackHeader.push_back(static_cast<std::uint8_t>(crc16A097(trackHeader.data(), 3)));
    stream.insert(stream.end(), trackHeader.begin(), trackHeader.end());
    for (const auto& record : records) {
      const std::string where = "track " + std::to_string(index) + " sector " + std::to_string(record.r);
      if ((record.density == 0x40) != fm) throw std::invalid_argument(where + ": one density per track");
      std::uint8_t flags = 0;
      switch (record.status) {
        case 0x00:
        case 0x10: break;
        case 0xB0: flags = kFlagCrcError; break;
        case 0xF0: flags = kFlagNoData; break;
        default:
          throw std::invalid_argument(where + ": Teledisk cannot record status " + std::to_string(record.status));
      }
      if (recordDeleted(record)) {
        if (record.status == 0xF0) throw std::invalid_argument(where + ": a sector without data has no deleted mark");
        flags |= kFlagDeleted;
      }
      if (record.status != 0xF0 && record.data.size() != (std::size_t{128} << record.n)) {
        throw std::invalid_argument(where + ": Teledisk holds exactly 128 << N bytes");
      }
      const Bytes& data = record.data;
      for (std::uint8_t byte : {record.c, record.h, record.r, record.n, flags}) stream.push_back(byte);
      stream.push_back(static_cast<std::uint8_t>(crc16A097(data.data(), record.status == 0xF0 ? 0 : data.size())));
      if (record.status != 0xF0) {
        const Bytes block = dataBlock(data);
        stream.insert(stream.end(), block.begin(), block.end());
      }
    }
  }
  stream.push_back(kLastTrack);
  if (advanced) stream = compress(stream, matchStartingSpaces);
  stream.insert(stream.begin(), header.begin(), header.end());
  return stream;
}

std::vector<std::size_t> telediskRecordEnds(const Bytes& file) {
  constexpr std::size_t kHeader = 12, kCommentHeader = 10, kTrackHeader = 4, kSectorHeader = 6;
  std::vector<std::size_t> ends;
  std::size_t at = kHeader;
  if ((file.at(7) & kStepHasComment) != 0) at += kCommentHeader + file.at(at + 2) + 256u * file.at(at + 3);
  while (file.at(at) != kLastTrack) {
    const std::size_t count = file[at];
    at += kTrackHeader;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t flags = file.at(at + 4);
      at += kSectorHeader;
      if ((flags & (kFlagNoData | kFlagUnallocated)) == 0) at += 2 + file.at(at) + 256u * file.at(at + 1);
      ends.push_back(at);
    }
  }
  return ends;
}

}  // namespace fixture
