#include "lzhuf.h"

#include "sector_reading.h"

namespace {

// The counts are halved when the root's reaches this.
constexpr std::uint32_t kMaxFrequency = 0x8000;
// Position codes: how many upper values get each length, from 3 bits up.
constexpr int kPositionCodeCounts[] = {1, 3, 8, 12, 24, 16};
constexpr int kShortestPositionCode = 3;
constexpr int kPositionCodeGroups = sizeof kPositionCodeCounts / sizeof kPositionCodeCounts[0];
// A position code is at most 8 bits long, held left-aligned in a byte.
constexpr int kLongestPositionCode = 8;
constexpr unsigned kPositionCodeSpan = 1u << kLongestPositionCode;
constexpr int kPositionUpperValues = 64;  // the upper 6 bits of a position
// Above the root: a count no node reaches.
constexpr std::uint32_t kSentinelFrequency = 0xFFFFFFFFu;
constexpr int kBitsPerByte = 8;

// The adaptive Huffman tree, as places 0 .. kNodes-1 ordered by count. An
// inner node's children are at places child(node) and child(node) + 1; a
// place whose child is kNodes or more holds the leaf of symbol
// (child - kNodes).
class LzhufTree {
 public:
  static constexpr int kNodes = 2 * kLzhufSymbols - 1;
  static constexpr int kRoot = kNodes - 1;

  LzhufTree();
  int child(int node) const { return children_[node]; }
  // Counts one more `symbol` and reorders the tree to keep it a Huffman
  // tree (rebuilding it with halved counts when the root's count is full).
  void update(int symbol);

 private:
  void rebuild();
  std::uint32_t frequency_[kNodes + 1];
  int parents_[kNodes + kLzhufSymbols];
  int children_[kNodes];
};

LzhufTree::LzhufTree() {
  for (int symbol = 0; symbol < kLzhufSymbols; ++symbol) {
    frequency_[symbol] = 1;
    children_[symbol] = symbol + kNodes;
    parents_[symbol + kNodes] = symbol;
  }
  for (int pair = 0, node = kLzhufSymbols; node < kNodes; pair += 2, ++node) {
    frequency_[node] = frequency_[pair] + frequency_[pair + 1];
    children_[node] = pair;
    parents_[pair] = parents_[pair + 1] = node;
  }
  // A sentinel above the root that no count reaches.
  frequency_[kNodes] = kSentinelFrequency;
  parents_[kRoot] = 0;
}

void LzhufTree::rebuild() {
  // The leaves, in node order, with halved counts.
  int leaf = 0;
  for (int node = 0; node < kNodes; ++node) {
    if (children_[node] >= kNodes) {
      frequency_[leaf] = (frequency_[node] + 1) / 2;
      children_[leaf] = children_[node];
      ++leaf;
    }
  }
  // Join pairs from the lowest, each new node placed where its count keeps
  // the counts in order.
  for (int pair = 0, node = kLzhufSymbols; node < kNodes; pair += 2, ++node) {
    const std::uint32_t sum = frequency_[pair] + frequency_[pair + 1];
    int place = node;
    while (place > 0 && sum < frequency_[place - 1]) --place;
    for (int k = node; k > place; --k) {
      frequency_[k] = frequency_[k - 1];
      children_[k] = children_[k - 1];
    }
    frequency_[place] = sum;
    children_[place] = pair;
  }
  for (int node = 0; node < kNodes; ++node) {
    const int below = children_[node];
    if (below >= kNodes) {
      parents_[below] = node;
    } else {
      parents_[below] = parents_[below + 1] = node;
    }
  }
}

void LzhufTree::update(int symbol) {
  if (frequency_[kRoot] == kMaxFrequency) rebuild();
  int node = parents_[symbol + kNodes];
  do {
    const std::uint32_t count = ++frequency_[node];
    // Keep the counts in order: swap with the last node of a lower count.
    if (count > frequency_[node + 1]) {
      int swap = node + 1;
      while (count > frequency_[swap + 1]) ++swap;
      frequency_[node] = frequency_[swap];
      frequency_[swap] = count;
      const int mine = children_[node];
      parents_[mine] = swap;
      if (mine < kNodes) parents_[mine + 1] = swap;
      const int theirs = children_[swap];
      children_[swap] = mine;
      parents_[theirs] = node;
      if (theirs < kNodes) parents_[theirs + 1] = node;
      children_[node] = theirs;
      node = swap;
    }
    node = parents_[node];
  } while (node != 0);
}

}  // namespace

LzhufPositionCode lzhufPositionCode(int upperBits) {
  // Canonical: each length's codes follow the last of the one before.
  unsigned code = 0;
  int value = 0;
  for (int group = 0; group < kPositionCodeGroups; ++group) {
    const int length = kShortestPositionCode + group;
    for (int i = 0; i < kPositionCodeCounts[group]; ++i, ++value) {
      if (value == upperBits) return {length, static_cast<std::uint8_t>(code)};
      code += kPositionCodeSpan >> length;
    }
  }
  return {0, 0};
}

namespace {

// MSB first; a read past the last bit fails and ends the stream.
class BitReader {
 public:
  BitReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes, size) {}
  bool bit(int& value) {
    if (bitsLeft_ == 0) {
      if (!bytes_.byte(current_)) return false;
      bitsLeft_ = kBitsPerByte;
    }
    --bitsLeft_;
    value = (current_ >> bitsLeft_) & 1;
    return true;
  }

 private:
  ByteCursor bytes_;
  std::uint8_t current_ = 0;
  int bitsLeft_ = 0;
};

// The upper 6 bits of a position by the code's length and value, -1 where
// no code is, so a code is found in one look per bit read.
struct PositionTable {
  int upper[kLongestPositionCode + 1][kPositionCodeSpan];
  PositionTable() {
    for (auto& row : upper) {
      for (int& value : row) value = -1;
    }
    for (int i = 0; i < kPositionUpperValues; ++i) {
      const LzhufPositionCode code = lzhufPositionCode(i);
      upper[code.length][code.code >> (kLongestPositionCode - code.length)] = i;
    }
  }
};

bool readPosition(BitReader& bits, const PositionTable& table, std::size_t& position) {
  unsigned code = 0;
  int upper = -1;
  for (int length = 1; length <= kLongestPositionCode && upper < 0; ++length) {
    int bit = 0;
    if (!bits.bit(bit)) return false;
    code = (code << 1) | static_cast<unsigned>(bit);
    upper = table.upper[length][code];
  }
  unsigned lower = 0;
  for (int i = 0; i < kLzhufPositionLowBits; ++i) {
    int bit = 0;
    if (!bits.bit(bit)) return false;
    lower = (lower << 1) | static_cast<unsigned>(bit);
  }
  position = (static_cast<std::size_t>(upper) << kLzhufPositionLowBits) | lower;
  return true;
}

}  // namespace

bool lzhufDecompress(const std::uint8_t* in, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out) {
  static const PositionTable kPositions;
  out.clear();
  LzhufTree tree;
  std::vector<std::uint8_t> ring(kLzhufRingSize, kLzhufRingFill);
  std::size_t write = kLzhufRingSize - kLzhufMaxMatch;
  BitReader bits(in, size);
  // Every symbol takes at least one bit, so the loop ends with the input.
  for (;;) {
    int node = tree.child(LzhufTree::kRoot);
    while (node < LzhufTree::kNodes) {
      int bit = 0;
      if (!bits.bit(bit)) return true;
      node = tree.child(node + bit);
    }
    const int symbol = node - LzhufTree::kNodes;
    tree.update(symbol);
    if (symbol < kLzhufFirstMatchSymbol) {
      if (out.size() == limit) return false;
      out.push_back(static_cast<std::uint8_t>(symbol));
      ring[write] = static_cast<std::uint8_t>(symbol);
      write = (write + 1) % kLzhufRingSize;
      continue;
    }
    std::size_t position = 0;
    if (!readPosition(bits, kPositions, position)) return true;
    const std::size_t length = static_cast<std::size_t>(symbol - kLzhufFirstMatchSymbol) + kLzhufMinMatch;
    const std::size_t from = (write + kLzhufRingSize - position - 1) % kLzhufRingSize;
    for (std::size_t k = 0; k < length; ++k) {
      if (out.size() == limit) return false;
      const std::uint8_t byte = ring[(from + k) % kLzhufRingSize];
      out.push_back(byte);
      ring[write] = byte;
      write = (write + 1) % kLzhufRingSize;
    }
  }
}
