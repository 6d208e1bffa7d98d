#include "open_image.h"

bool openImage(D88Image& image, const char* path, ImageRecognition* recognition) {
  if (recognition != nullptr) *recognition = ImageRecognition{};
  if (path != nullptr && path[0] == '-' && path[1] == '\0') return image.openStandardInput();
  return image.open(path);
}
