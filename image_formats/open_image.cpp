#include "open_image.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "d88_layout.h"
#include "kryoflux.h"
#include "track_placement.h"

namespace {

void markBroken(ImageRecognition& recognition, const ImageFormat& format, std::string problem) {
  recognition.kind = ImageRecognition::Kind::kBroken;
  recognition.claimed = format.name;
  recognition.problem = std::move(problem);
}

// The D88 rule: disks back to back that fill the file exactly. An empty
// file holds no disk and is left to the formats (none claims it).
bool isD88ByItsChain(D88Image& image, std::uint64_t inputSize) {
  return image.diskCount() > 0 && image.chainEnd() == inputSize;
}

bool holdsASector(const DecodedDisk& disk) {
  return std::any_of(disk.tracks.begin(), disk.tracks.end(), [](const DecodedTrack& t) { return !t.sectors.empty(); });
}

}  // namespace

bool recogniseOpenImage(D88Image& image, ImageRecognition* recognition, const ImageFormat* formats,
                        std::size_t formatCount) {
  ImageRecognition unused;
  ImageRecognition& result = recognition != nullptr ? *recognition : unused;
  result = ImageRecognition{};
  const std::uint64_t inputSize = image.fileSize();
  result.inputSize = inputSize;
  if (isD88ByItsChain(image, inputSize)) return true;

  // The start of a regular file is in the reader's window already, from the
  // scan: asking the formats costs no read.
  std::uint8_t prefix[kClaimPrefixSize];
  const std::size_t prefixSize = image.readBytes(0, prefix, sizeof prefix);
  const ImageFormat* format = nullptr;
  for (std::size_t i = 0; i < formatCount && format == nullptr; ++i) {
    if (formats[i].claims(prefix, prefixSize, inputSize)) format = &formats[i];
  }
  if (format == nullptr) return true;

  // A file beyond the spool bound is decoded as far as a pipe would be read,
  // from one contiguous copy of the input (the spool is held in pieces).
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(inputSize, kMaxSpoolSize));
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    markBroken(result, *format, "not enough memory to read the file");
    return true;
  }
  if (image.readBytes(0, bytes.data(), length) != length) {
    markBroken(result, *format, "the file could not be read in full");
    return true;
  }
  const std::uint8_t* input = bytes.data();
  DecodedDisk disk;
  std::string problem;
  // A decoder that met damage keeps what it decoded before it: a disk with
  // a sector is used, and the damage said.
  const bool whole = format->decode(input, length, disk, problem);
  if (!whole && !holdsASector(disk)) {
    markBroken(result, *format, problem.empty() ? "its content does not parse" : problem);
    return true;
  }
  std::vector<std::uint8_t>().swap(bytes);  // a copy of the file is done with: room for the layout
  if (!whole) disk.notes.push_back("read only up to the damage: " + problem);
  if (disk.format.empty()) disk.format = format->name;
  if (disk.name.empty()) disk.name = std::string("from ") + format->name;
  placeDecodedTracks(disk);
  std::vector<std::uint8_t> layout;
  if (!layOutAsD88(disk, kMaxSpoolSize, layout, disk.notes, problem)) {
    markBroken(result, *format, problem);
    return true;
  }
  // Only the notes and the shape are kept for the report; the reader holds
  // the data now.
  for (DecodedTrack& track : disk.tracks) {
    for (DecodedSector& sector : track.sectors) std::vector<std::uint8_t>().swap(sector.data);
  }
  result.kind = ImageRecognition::Kind::kDecoded;
  result.format = disk.format;
  result.disk = std::move(disk);
  // The layout stands for the file it came from: an output name that is
  // that file is still known as the image.
  const FileIdentity identity = image.identity();
  return image.openMemory(layout, identity);
}

bool openImage(D88Image& image, const char* path, ImageRecognition* recognition) {
  if (recognition != nullptr) *recognition = ImageRecognition{};
  const bool standardInput = path != nullptr && path[0] == '-' && path[1] == '\0';
  // A directory of KryoFlux stream files is one image.
  if (!standardInput && isKryoFluxStreamSet(path)) return openKryoFluxStreamSet(image, path, recognition);
  if (!(standardInput ? image.openStandardInput() : image.open(path))) return false;
  if (path == nullptr) return true;
  return recogniseOpenImage(image, recognition, kImageFormats, std::size(kImageFormats));
}
