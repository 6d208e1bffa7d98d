#include "crc16.h"

namespace {

// The CRC of each byte value fed into a zero register: a byte at a time
// instead of a bit at a time, the same results.
struct CrcTable {
  std::uint16_t entries[256];
  constexpr CrcTable() : entries() {
    for (int byte = 0; byte < 256; ++byte) {
      std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
      for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
      }
      entries[byte] = crc;
    }
  }
};
constexpr CrcTable kCrcTable;

}  // namespace

std::uint16_t crc16CcittUpdate(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ kCrcTable.entries[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t crc16Ccitt(const std::uint8_t* bytes, std::size_t length, std::uint16_t crc) {
  for (std::size_t i = 0; i < length; ++i) crc = crc16CcittUpdate(crc, bytes[i]);
  return crc;
}
