#include "open_image.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "d88_layout.h"

namespace {

constexpr char kNoMemory[] = "not enough memory to decode the file";

// The row whose claim on the input is surest; nullptr when none claims it.
const ImageFormat* bestClaim(D88Image& image, const ImageFormat* formats, std::size_t formatCount) {
  const ImageInput& input = image.input();
  const std::size_t prefixSize = std::min(input.heldSize(), kClaimPrefixSize);
  const ImageFormat* best = nullptr;
  int bestScore = 0;
  for (std::size_t i = 0; i < formatCount; ++i) {
    const ImageFormat& format = formats[i];
    int score = 0;
    if (format.identify != nullptr) {
      score = format.identify(image);
    } else if (format.claims != nullptr && format.claims(input.data(), prefixSize, input.size())) {
      score = format.score;
    }
    if (score > bestScore) {
      best = &format;
      bestScore = score;
    }
  }
  return best;
}

// The door gives up on the input: nothing is held, and `reason` says why.
bool cannotRead(D88Image& image, ImageRecognition& result, std::string reason) {
  image.open(nullptr);
  result.failure = std::move(reason);
  return false;
}

}  // namespace

int identifyD88(D88Image& image) {
  if (image.diskCount() > 0 && image.chainEnd() == image.fileSize()) return kExactD88Score;
  return image.headerMakesSense() ? kDamagedD88Score : 0;
}

std::string formatListInWords(const char* beforeLast) {
  std::vector<const char*> names;
  for (const ImageFormat& format : kImageFormats) {
    if (format.decode != nullptr) names.push_back(format.listedAs != nullptr ? format.listedAs : format.name);
  }
  std::string words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) words += i + 1 == names.size() ? std::string(" or ") + beforeLast : std::string(", ");
    words += names[i];
  }
  return words;
}

std::string wrappedParagraph(const std::string& text, std::size_t width) {
  std::string lines;
  std::size_t lineLength = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t end = space == std::string::npos ? text.size() : space;
    const std::size_t wordLength = end - at;
    if (lineLength > 0 && lineLength + 1 + wordLength > width) {
      lines += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      lines += ' ';
      ++lineLength;
    }
    lines.append(text, at, wordLength);
    lineLength += wordLength;
    at = end == text.size() ? end : end + 1;
  }
  return lines + '\n';
}

bool recogniseOpenImage(D88Image& image, ImageRecognition* recognition, const ImageFormat* formats,
                        std::size_t formatCount) {
  ImageRecognition unused;
  ImageRecognition& result = recognition != nullptr ? *recognition : unused;
  result = ImageRecognition{};
  result.inputSize = image.fileSize();
  const ImageFormat* format = bestClaim(image, formats, formatCount);
  if (format == nullptr) {
    result.kind = ImageRecognition::Kind::kNone;
    result.format.clear();
    return true;
  }
  result.winner = format->name;
  if (format->decode == nullptr) {
    result.format = format->name;
    return true;
  }

  // Decoded straight from the bytes the input holds: a file beyond the
  // bound is decoded as far as a pipe would be read.
  const ImageInput& input = image.input();
  DecodedDisk disk;
  std::string problem;
  bool whole = false;
  try {
    whole = format->decode(input.data(), input.heldSize(), disk, problem);
  } catch (const std::bad_alloc&) {
    return cannotRead(image, result, kNoMemory);
  }
  if (!whole && disk.tracks.empty()) {
    result.kind = ImageRecognition::Kind::kBroken;
    result.claimed = format->name;
    result.problem = problem.empty() ? "its content does not parse" : problem;
    return true;
  }
  if (!whole) {
    // Damage further on: what came before it is the disk, and the damage is
    // said with it.
    result.problem = problem.empty() ? "its content does not parse" : problem;
    try {
      disk.notes.push_back("the file is damaged (" + result.problem + "); the tracks before the damage are read");
    } catch (const std::bad_alloc&) {
      return cannotRead(image, result, kNoMemory);
    }
  }
  if (disk.format.empty()) disk.format = format->name;
  if (disk.name.empty()) disk.name = std::string("from ") + format->name;
  std::vector<std::uint8_t> layout;
  try {
    if (!layOutAsD88(disk, kMaxSpoolSize, layout, disk.notes, problem)) return cannotRead(image, result, problem);
  } catch (const std::bad_alloc&) {
    return cannotRead(image, result, kNoMemory);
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
  if (!image.openMemory(std::move(layout), identity)) return cannotRead(image, result, kNoMemory);
  return true;
}

bool openImage(D88Image& image, const char* path, ImageRecognition* recognition) {
  if (recognition != nullptr) *recognition = ImageRecognition{};
  const bool standardInput = path != nullptr && path[0] == '-' && path[1] == '\0';
  if (!(standardInput ? image.openStandardInput() : image.open(path))) return false;
  if (path == nullptr) return true;
  return recogniseOpenImage(image, recognition, kImageFormats, std::size(kImageFormats));
}
