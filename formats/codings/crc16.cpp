#include "crc16.h"

namespace {

// tables[k][v]: the register after byte v, fed into a zero register, and k
// zero bytes after it. With them eight bytes go in at once ("slicing by
// 8"), the same results as a bit at a time.
struct CrcTables {
  std::uint16_t tables[8][256];
  constexpr CrcTables() : tables() {
    for (int byte = 0; byte < 256; ++byte) {
      std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
      for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
      }
      tables[0][byte] = crc;
    }
    for (int k = 1; k < 8; ++k) {
      for (int byte = 0; byte < 256; ++byte) {
        const std::uint16_t before = tables[k - 1][byte];
        tables[k][byte] = static_cast<std::uint16_t>((before << 8) ^ tables[0][before >> 8]);
      }
    }
  }
};
constexpr CrcTables kCrc;

}  // namespace

std::uint16_t crc16CcittUpdate(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ kCrc.tables[0][((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t crc16Ccitt(const std::uint8_t* bytes, std::size_t length, std::uint16_t crc) {
  std::size_t i = 0;
  for (; length - i >= 8; i += 8) {
    const unsigned x = crc ^ ((static_cast<unsigned>(bytes[i]) << 8) | bytes[i + 1]);
    crc = static_cast<std::uint16_t>(kCrc.tables[7][x >> 8] ^ kCrc.tables[6][x & 0xFF] ^ kCrc.tables[5][bytes[i + 2]] ^
                                     kCrc.tables[4][bytes[i + 3]] ^ kCrc.tables[3][bytes[i + 4]] ^
                                     kCrc.tables[2][bytes[i + 5]] ^ kCrc.tables[1][bytes[i + 6]] ^
                                     kCrc.tables[0][bytes[i + 7]]);
  }
  for (; i < length; ++i) crc = crc16CcittUpdate(crc, bytes[i]);
  return crc;
}
