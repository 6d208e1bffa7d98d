// Teledisk (.td0). A 12-byte header:
//    0  2  "TD" (plain) or "td" (everything after the header compressed,
//          see lzhuf.h; Teledisk before 2.0 compressed otherwise)
//    2  1  volume sequence
//    3  1  check signature
//    4  1  version, in tenths: 21 is 2.1
//    5  1  data rate: bits 0-1 250/300/500 kbit/s, bit 7 FM
//    6  1  drive type
//    7  1  stepping; bit 7: a comment block follows
//    8  1  DOS allocation flag
//    9  1  sides
//   10  2  CRC of bytes 0-9 (telediskCrc)
// then, in the (decompressed) stream, the comment block when flagged:
//    0  2  CRC
//    2  2  text length
//    4  6  date
//   10     the text, lines ended by NUL
// and the tracks, each a header:
//    0  1  sector count; 0xFF ends the image
//    1  1  cylinder
//    2  1  head; bit 7 FM
//    3  1  CRC
// and its sectors, each a header:
//    0  4  C, H, R, N
//    4  1  flags: 0x02 a data CRC error, 0x04 deleted data, 0x10 a sound
//          sector that DOS mode did not store because DOS had not
//          allocated it (read as E5, what formatting leaves), 0x20 an ID
//          read without a data field
//    5  1  CRC
// and, unless flag 0x10 or 0x20 says it has none, a data block:
//    0  2  length: bytes that follow
//    2  1  method
//    3     by method:
//          0  the sector's bytes
//          1  (count, pattern) pairs until the sector is full: a 16-bit
//             count and a 2-byte pattern repeated count times
//          2  fragments: a byte n; n = 0: a length byte and that many
//             bytes; n > 0: a count byte and a 2^n-byte pattern written
//             count times
#ifndef VORINDAL_FORMATS_READERS_TELEDISK_H
#define VORINDAL_FORMATS_READERS_TELEDISK_H

#include <cstddef>
#include <cstdint>

constexpr std::size_t kTelediskHeaderSize = 12;
constexpr std::size_t kTelediskHeaderCrcAt = 10;
constexpr std::uint8_t kTelediskCommentFlag = 0x80;
constexpr std::uint8_t kTelediskFmFlag = 0x80;
constexpr std::uint8_t kTelediskEnd = 0xFF;
constexpr std::uint8_t kTelediskCrcErrorFlag = 0x02;
constexpr std::uint8_t kTelediskDeletedFlag = 0x04;
constexpr std::uint8_t kTelediskUnallocatedFlag = 0x10;
constexpr std::uint8_t kTelediskNoDataFlag = 0x20;
constexpr std::uint8_t kTelediskUnstoredFill = 0xE5;
constexpr std::size_t kTelediskCommentHeaderSize = 10;
constexpr std::size_t kTelediskTrackHeaderSize = 4;  // the count, then 3 bytes
constexpr std::size_t kTelediskSectorHeaderSize = 6;
enum TelediskMethod : std::uint8_t { kTelediskRaw = 0, kTelediskRepeated = 1, kTelediskFragments = 2 };

// Teledisk's CRC-16: polynomial 0xA097, MSB first, from 0.
std::uint16_t telediskCrc(const std::uint8_t* bytes, std::size_t length);

#endif  // VORINDAL_FORMATS_READERS_TELEDISK_H
