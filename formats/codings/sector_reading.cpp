#include "sector_reading.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kBytesPerMiB = std::size_t{1} << 20;
}  // namespace

bool ByteRange::byteAt(std::size_t offset, std::uint8_t& value) const {
  const std::uint8_t* at = this->at(offset, 1);
  if (at == nullptr) return false;
  value = *at;
  return true;
}

bool ByteRange::le16At(std::size_t offset, std::uint16_t& value) const {
  const std::uint8_t* at = this->at(offset, 2);
  if (at == nullptr) return false;
  value = readLe16(at);
  return true;
}

bool ByteRange::le32At(std::size_t offset, std::uint32_t& value) const {
  const std::uint8_t* at = this->at(offset, 4);
  if (at == nullptr) return false;
  value = readLe32(at);
  return true;
}

ByteRange ByteRange::window(std::size_t offset, std::size_t length) const {
  const std::size_t from = std::min(offset, size_);
  return ByteRange(bytes_ + from, std::min(length, size_ - from));
}

bool ByteRange::startsWith(const char* text) const {
  const std::size_t length = std::strlen(text);
  const std::uint8_t* start = at(0, length);
  return start != nullptr && std::memcmp(start, text, length) == 0;
}

const std::uint8_t* ByteCursor::take(std::size_t length) {
  const std::uint8_t* start = range_.at(position_, length);
  if (start == nullptr) return nullptr;
  position_ += length;
  return start;
}

bool ByteCursor::byte(std::uint8_t& value) {
  const std::uint8_t* at = take(1);
  if (at == nullptr) return false;
  value = *at;
  return true;
}

bool ByteCursor::le16(std::uint16_t& value) {
  const std::uint8_t* at = take(2);
  if (at == nullptr) return false;
  value = readLe16(at);
  return true;
}

void markDeleted(DecodedSector& sector) { sector.deleted = kDeletedDataMark; }

std::string trackPlace(int cylinder, int head) { return std::to_string(cylinder) + "/" + std::to_string(head); }

bool addDecodedTrack(DecodedDisk& disk, DecodedTrack track, std::string& problem) {
  // A track with no sector takes no place (IMD pads with such tracks).
  for (const auto& other : disk.tracks) {
    if (!track.sectors.empty() && other.cylinder == track.cylinder && other.head == track.head &&
        !other.sectors.empty()) {
      problem = "track " + trackPlace(track.cylinder, track.head) + " is stored twice";
      return false;
    }
  }
  disk.tracks.push_back(std::move(track));
  return true;
}

bool DecodedBytesBudget::take(std::size_t length, std::string& problem) {
  if (length > kMaxSpoolSize - used_) {
    problem = "the sectors hold more than " + std::to_string(kMaxSpoolSize / kBytesPerMiB) + " MiB";
    return false;
  }
  used_ += length;
  return true;
}

std::string printableText(const std::uint8_t* bytes, std::size_t length, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < length && text.size() < limit; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte == '\r' || byte == '\n') {
      if (byte == '\n' && i > 0 && bytes[i - 1] == '\r') continue;
      text += " / ";
    } else {
      text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
  }
  while (text.size() >= 3 && text.compare(text.size() - 3, 3, " / ") == 0) text.resize(text.size() - 3);
  if (text.size() > limit) text.resize(limit);
  return text;
}
