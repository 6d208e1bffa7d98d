#include "image_format.h"

#include <vector>

#include "d88_image.h"

ClaimEvidence identifyD88(D88Image& image) {
  if (image.diskCount() > 0 && image.chainEnd() == image.fileSize()) return kStructureHolds | kSizeFits;
  if (!image.headerMakesSense()) return kNoClaim;
  // headerMakesSense selected disk 0.
  return image.headerCheck().whole() ? kHeaderHolds : kLikeness;
}

std::vector<const char*> otherFormatNames() {
  std::vector<const char*> names;
  for (const ImageFormat& format : kImageFormats) {
    if (format.decode != nullptr) names.push_back(format.listedAs != nullptr ? format.listedAs : format.name);
  }
  return names;
}

std::string formatListInWords(const char* beforeLast) {
  const std::vector<const char*> names = otherFormatNames();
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
