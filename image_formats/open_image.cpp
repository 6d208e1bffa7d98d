#include "open_image.h"

bool openImage(D88Image& image, const char* path, ImageRecognition* recognition) {
  if (recognition != nullptr) *recognition = ImageRecognition{};
  return image.open(path);
}
