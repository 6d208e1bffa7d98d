#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "image_writers.h"
#include "lzhuf.h"
#include "teledisk.h"

namespace fixture {

namespace {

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
    body = {kTelediskRepeated};
    putLe16(body, data.size() / 2);
    body.push_back(data[0]);
    body.push_back(data[1]);
  } else {
    const Bytes runs = fragments(data);
    body = {runs.size() < data.size() ? kTelediskFragments : kTelediskRaw};
    const Bytes& payload = runs.size() < data.size() ? runs : data;
    body.insert(body.end(), payload.begin(), payload.end());
  }
  Bytes block;
  putLe16(block, body.size());
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

class BitWriter {
 public:
  void put(int bit) {
    current_ = static_cast<std::uint8_t>(current_ | (bit << (7 - used_)));
    if (++used_ == 8) flush();
  }
  void put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) put(static_cast<int>((value >> i) & 1));
  }
  Bytes finish() {
    if (used_ > 0) flush();
    return bytes_;
  }

 private:
  void flush() {
    bytes_.push_back(current_);
    current_ = 0;
    used_ = 0;
  }
  Bytes bytes_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// LZHUF with a greedy longest match found through chains of earlier places
// with the same three bytes; matches reach only bytes already written, never
// the ring's initial spaces.
Bytes compress(const Bytes& data) {
  LzhufTree tree;
  BitWriter bits;
  auto symbol = [&](int value) {
    for (std::uint8_t bit : tree.codeOf(value)) bits.put(bit);
    tree.update(value);
  };
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> chains;
  auto key = [&](std::size_t at) {
    return static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16));
  };
  constexpr std::size_t kCandidates = 64;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t bestLength = 0, bestDistance = 0;
    if (at + kLzhufMinMatch <= data.size()) {
      const auto found = chains.find(key(at));
      if (found != chains.end()) {
        const auto& places = found->second;
        std::size_t tried = 0;
        for (auto place = places.rbegin(); place != places.rend() && tried < kCandidates; ++place, ++tried) {
          const std::size_t distance = at - *place;
          if (distance > kLzhufRingSize - kLzhufMaxMatch) break;
          std::size_t length = 0;
          while (length < kLzhufMaxMatch && at + length < data.size() && data[*place + length] == data[at + length]) {
            ++length;
          }
          if (length > bestLength) {
            bestLength = length;
            bestDistance = distance;
          }
          if (length == kLzhufMaxMatch) break;
        }
      }
    }
    const std::size_t step = bestLength >= kLzhufMinMatch ? bestLength : 1;
    if (step == 1) {
      symbol(data[at]);
    } else {
      symbol(kLzhufFirstMatchSymbol + static_cast<int>(bestLength - kLzhufMinMatch));
      const std::size_t position = bestDistance - 1;
      const LzhufPositionCode code = lzhufPositionCode(static_cast<int>(position >> kLzhufPositionLowBits));
      bits.put(static_cast<unsigned>(code.code) >> (8 - code.length), code.length);
      bits.put(static_cast<unsigned>(position & 0x3F), kLzhufPositionLowBits);
    }
    for (std::size_t k = 0; k < step; ++k, ++at) {
      if (at + kLzhufMinMatch <= data.size()) chains[key(at)].push_back(at);
    }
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

Bytes telediskCompress(const Bytes& data) { return compress(data); }

Bytes writeTeledisk(const DiskBuilder& disk, bool advanced, const std::string& comment) {
  Bytes header = {static_cast<std::uint8_t>(advanced ? 't' : 'T'), static_cast<std::uint8_t>(advanced ? 'd' : 'D'),
                  0x00, 0x00, 21, static_cast<std::uint8_t>(disk.media() == 0x20 ? 2 : 0), 1,
                  static_cast<std::uint8_t>(comment.empty() ? 0 : kTelediskCommentFlag), 0, 2};
  putLe16(header, telediskCrc(header.data(), kTelediskHeaderCrcAt));
  Bytes stream;
  if (!comment.empty()) {
    Bytes block;
    putLe16(block, comment.size());
    for (std::uint8_t date : {126, 0, 1, 0, 0, 0}) block.push_back(date);
    for (char c : comment) block.push_back(static_cast<std::uint8_t>(c == '\n' ? 0 : c));
    putLe16(stream, telediskCrc(block.data(), block.size()));
    stream.insert(stream.end(), block.begin(), block.end());
  }
  for (const auto& [index, records] : disk.tracks()) {
    if (records.empty()) continue;
    if (records.size() >= kTelediskEnd) throw std::invalid_argument("track " + std::to_string(index) + ": too many sectors");
    const bool fm = records.front().density == 0x40;
    Bytes trackHeader = {static_cast<std::uint8_t>(records.size()), static_cast<std::uint8_t>(index / 2),
                         static_cast<std::uint8_t>(index % 2 | (fm ? kTelediskFmFlag : 0))};
    trackHeader.push_back(static_cast<std::uint8_t>(telediskCrc(trackHeader.data(), 3)));
    stream.insert(stream.end(), trackHeader.begin(), trackHeader.end());
    for (const auto& record : records) {
      const std::string where = "track " + std::to_string(index) + " sector " + std::to_string(record.r);
      if ((record.density == 0x40) != fm) throw std::invalid_argument(where + ": one density per track");
      std::uint8_t flags = 0;
      switch (record.status) {
        case 0x00: case 0x10: break;
        case 0xB0: flags = kTelediskCrcErrorFlag; break;
        case 0xF0: flags = 0x20; break;
        default: throw std::invalid_argument(where + ": Teledisk cannot record status " + std::to_string(record.status));
      }
      if (recordDeleted(record)) {
        if (record.status == 0xF0) throw std::invalid_argument(where + ": a sector without data has no deleted mark");
        flags |= kTelediskDeletedFlag;
      }
      if (record.status != 0xF0 && record.data.size() != (std::size_t{128} << record.n)) {
        throw std::invalid_argument(where + ": Teledisk holds exactly 128 << N bytes");
      }
      const Bytes& data = record.data;
      for (std::uint8_t byte : {record.c, record.h, record.r, record.n, flags}) stream.push_back(byte);
      stream.push_back(static_cast<std::uint8_t>(telediskCrc(data.data(), record.status == 0xF0 ? 0 : data.size())));
      if (record.status != 0xF0) {
        const Bytes block = dataBlock(data);
        stream.insert(stream.end(), block.begin(), block.end());
      }
    }
  }
  stream.push_back(kTelediskEnd);
  if (advanced) stream = compress(stream);
  stream.insert(stream.begin(), header.begin(), header.end());
  return stream;
}

}  // namespace fixture
