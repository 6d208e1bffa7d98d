#include "crc16.h"

std::uint16_t crc16CcittUpdate(std::uint16_t crc, std::uint8_t byte) {
  crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint16_t>(byte) << 8));
  for (int bit = 0; bit < 8; ++bit) {
    crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::uint16_t crc16Ccitt(const std::uint8_t* bytes, std::size_t length, std::uint16_t crc) {
  for (std::size_t i = 0; i < length; ++i) crc = crc16CcittUpdate(crc, bytes[i]);
  return crc;
}
