/*
 * Lays out an HxC MFM file as a fixed header, a track list and then each track's cells. The list
 * is reserved at full size first, and its entries are filled in as the cells are appended.
 */
#include "hxc_mfm_writer.h"

namespace fixture {

namespace {

void putLe(Bytes& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes writeHxcMfm(const std::vector<TrackCells>& tracks, const BitstreamGeometry& geometry) {
  constexpr std::size_t kHeader = 0x13;
  // Cylinder 2 bytes, head 1, length 4, offset 4.
  constexpr std::size_t kEntry = 11;
  Bytes file(kHeader + tracks.size() * kEntry, 0);
  const char signature[] = "HXCMFM";
  // sizeof counts the terminating zero, so 7 bytes are copied and the cylinder count follows at
  // 0x07.
  std::copy(signature, signature + sizeof signature, file.begin());
  putLe(file, 0x07, static_cast<std::uint32_t>(geometry.cylinders), 2);
  file[0x09] = 2;
  putLe(file, 0x0A, geometry.rpm, 2);
  putLe(file, 0x0C, geometry.bitRateKbps, 2);
  file[0x0E] = 0x04;  // interface: generic Shugart
  putLe(file, 0x0F, kHeader, 4);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::size_t entry = kHeader + t * kEntry;
    // Rounded up to whole bytes: 50001 cells take 6251.
    const std::size_t length = (tracks[t].cellCount + 7) / 8;
    putLe(file, entry, static_cast<std::uint32_t>(tracks[t].cylinder), 2);
    file[entry + 2] = static_cast<std::uint8_t>(tracks[t].head);
    putLe(file, entry + 3, static_cast<std::uint32_t>(length), 4);
    // The file's size is this track's offset only until its cells are appended, so this must
    // precede the insert.
    putLe(file, entry + 7, static_cast<std::uint32_t>(file.size()), 4);
    file.insert(file.end(), tracks[t].packed.begin(), tracks[t].packed.begin() + static_cast<std::ptrdiff_t>(length));
  }
  return file;
}

Bytes hxcMfmImage(const DiskBuilder& disk, const BitstreamGeometry& geometry) {
  return writeHxcMfm(encodeDisk(disk, geometry.cylinders, geometry.doubleStep), geometry);
}

}  // namespace fixture
