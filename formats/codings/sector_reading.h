// What the readers of the sector-level formats (IMD, Teledisk, DMK, CPC
// DSK, raw 2D) share: a cursor over the file's bytes that never reads past
// its end, and the bounds every decoded disk keeps. Their flags become the
// reader's own status codes (kStatusNormal ... in d88_image.h).
#ifndef VORINDAL_FORMATS_CODINGS_SECTOR_READING_H
#define VORINDAL_FORMATS_CODINGS_SECTOR_READING_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "d88_image.h"
#include "decoded_disk.h"

// Largest size code whose sector these formats hold (8,192 bytes for N = 6
// in IMD, up to N = 8 in DMK and CPC DSK).
constexpr int kMaxFormatSizeCode = 8;

// A checked view of [bytes, bytes + size): every read names its offset and
// length, and says whether they lie wholly inside. The readers reach the
// file's bytes only through it (or ByteCursor over it), so no reader sums
// offsets against the size itself.
class ByteRange {
 public:
  ByteRange() = default;
  ByteRange(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return bytes_; }
  // The `length` bytes at `offset`; nullptr when not all of them lie inside.
  const std::uint8_t* at(std::size_t offset, std::size_t length) const {
    if (offset > size_ || length > size_ - offset) return nullptr;
    return bytes_ + offset;
  }
  // Whether `count` items of `itemSize` bytes from `offset` lie wholly
  // inside. Every operand is a value a file states, held wide and never
  // multiplied, so no count can wrap the check (a 32-bit size_t included).
  bool holds(std::uint64_t offset, std::uint64_t count, std::uint64_t itemSize = 1) const {
    return offset <= size_ && (itemSize == 0 || count <= (size_ - offset) / itemSize);
  }
  bool byteAt(std::size_t offset, std::uint8_t& value) const;
  bool le16At(std::size_t offset, std::uint16_t& value) const;
  bool le32At(std::size_t offset, std::uint32_t& value) const;
  // How many bytes lie from `offset` to the end (0 past it).
  std::size_t remainingFrom(std::size_t offset) const { return offset < size_ ? size_ - offset : 0; }
  // The bytes from `offset` on, at most `length` of them: what a file cut
  // short still holds of a part it gives that length. Empty past the end.
  ByteRange window(std::size_t offset, std::size_t length) const;
  // Whether the range starts with the characters of `text`.
  bool startsWith(const char* text) const;

 private:
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// Reads forward through a ByteRange. Every read says whether the bytes were
// there; a failed read leaves the position where it was.
class ByteCursor {
 public:
  explicit ByteCursor(ByteRange range) : range_(range) {}
  ByteCursor(const std::uint8_t* bytes, std::size_t size) : range_(bytes, size) {}
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return range_.size() - position_; }
  bool atEnd() const { return position_ == range_.size(); }
  // The next `length` bytes, consumed; nullptr when fewer remain.
  const std::uint8_t* take(std::size_t length);
  bool byte(std::uint8_t& value);
  bool le16(std::uint16_t& value);

 private:
  ByteRange range_;
  std::size_t position_ = 0;
};

// Marks a sector as carrying a deleted-data mark: the deleted byte 0x10,
// the status left as the read went (as the MFM decoder does for F8), so a
// disk decodes alike from every format.
void markDeleted(DecodedSector& sector);

// Appends `track` (at the physical place the file gives it; where it goes
// on the disk is placeDecodedTracks' to say) to `disk` after checking that
// no track holding sectors was stored at that place before. False with
// `problem` otherwise.
bool addDecodedTrack(DecodedDisk& disk, DecodedTrack track, std::string& problem);

// Counts the data bytes a decoder produces, so that no file (however
// compressed) decodes to more than the reader's spool bound.
class DecodedBytesBudget {
 public:
  // False, with `problem` set, when `length` more bytes would exceed it.
  bool take(std::size_t length, std::string& problem);

 private:
  std::size_t used_ = 0;
};

// Printable ASCII of `bytes` (other bytes become '.', CR/LF end a line into
// " / "), at most `limit` characters: for notes and format lines.
std::string printableText(const std::uint8_t* bytes, std::size_t length, std::size_t limit);
inline std::string printableText(ByteRange bytes, std::size_t limit) {
  return printableText(bytes.data(), bytes.size(), limit);
}

// "C/H" as the problems name a track.
std::string trackPlace(int cylinder, int head);

#endif  // VORINDAL_FORMATS_CODINGS_SECTOR_READING_H
