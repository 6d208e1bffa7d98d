// CRC-16/CCITT as a floppy controller computes it over an ID or data field:
// polynomial 0x1021, MSB first. Seeded with 0xFFFF before the A1 sync bytes
// (MFM) or the mark (FM); a field followed by its correct CRC leaves 0.
#ifndef VORINDAL_FORMATS_CODINGS_CRC16_H
#define VORINDAL_FORMATS_CODINGS_CRC16_H

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t kCrc16Initial = 0xFFFF;

std::uint16_t crc16CcittUpdate(std::uint16_t crc, std::uint8_t byte);
std::uint16_t crc16Ccitt(const std::uint8_t* bytes, std::size_t length, std::uint16_t crc = kCrc16Initial);

#endif  // VORINDAL_FORMATS_CODINGS_CRC16_H
