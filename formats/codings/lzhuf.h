// The compression of Teledisk's advanced mode ("td" files): LZSS over a
// 4,096-byte ring buffer (filled with spaces at the start, matches of 3 to
// 60 bytes), its literals and match lengths coded with one adaptive Huffman
// tree of 314 symbols, and the upper 6 bits of each match position with a
// fixed code of 3 to 8 bits followed by the lower 6 bits as they are (the
// scheme known as LZHUF).
#ifndef VORINDAL_FORMATS_CODINGS_LZHUF_H
#define VORINDAL_FORMATS_CODINGS_LZHUF_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kLzhufRingSize = 4096;
constexpr std::size_t kLzhufMaxMatch = 60;
constexpr std::size_t kLzhufMinMatch = 3;
// Symbols 0..255 are literal bytes, 256.. a match of (symbol - 253) bytes.
constexpr int kLzhufSymbols = 256 + static_cast<int>(kLzhufMaxMatch - kLzhufMinMatch + 1);
constexpr int kLzhufFirstMatchSymbol = 256;
constexpr std::uint8_t kLzhufRingFill = ' ';
constexpr int kLzhufPositionLowBits = 6;

// The fixed code of the upper 6 bits of a match position: `length` bits,
// left-aligned in `code`.
struct LzhufPositionCode {
  int length;
  std::uint8_t code;
};
LzhufPositionCode lzhufPositionCode(int upperBits);

// Decompresses [in, in + size) into `out` until the input runs out.
// False when the output would grow beyond `limit` bytes (`out` then holds
// the first `limit`).
bool lzhufDecompress(const std::uint8_t* in, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out);

#endif  // VORINDAL_FORMATS_CODINGS_LZHUF_H
