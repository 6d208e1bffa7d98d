// What the readers of the sector-level formats (IMD, Teledisk, DMK, CPC
// DSK, raw 2D) share: a cursor over the file's bytes that never reads past
// its end, and the bounds every decoded disk keeps. Their flags become the
// reader's own status codes (kStatusNormal ... in d88_image.h).
#ifndef VORINDAL_IMAGE_FORMATS_SECTOR_READING_H
#define VORINDAL_IMAGE_FORMATS_SECTOR_READING_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "d88_image.h"
#include "decoded_disk.h"

// Largest size code whose sector these formats hold (8,192 bytes for N = 6
// in IMD, up to N = 8 in DMK and CPC DSK).
constexpr int kMaxFormatSizeCode = 8;

// Reads forward through [bytes, bytes + size). Every read says whether the
// bytes were there; a failed read leaves the position where it was.
class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return size_ - position_; }
  bool atEnd() const { return position_ == size_; }
  // The next `length` bytes, consumed; nullptr when fewer remain.
  const std::uint8_t* take(std::size_t length);
  bool byte(std::uint8_t& value);
  bool le16(std::uint16_t& value);

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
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

// "C/H" as the problems name a track.
std::string trackPlace(int cylinder, int head);

#endif  // VORINDAL_IMAGE_FORMATS_SECTOR_READING_H
