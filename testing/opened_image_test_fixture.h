// For the reader's tests: an image written to a scratch file and opened,
// with disk 0 selected when there is one.
#ifndef VORINDAL_DISK_IMAGE_OPENED_IMAGE_TEST_FIXTURE_H
#define VORINDAL_DISK_IMAGE_OPENED_IMAGE_TEST_FIXTURE_H

#include <string>

#include "d88_builder.h"
#include "d88_image.h"
#include "program_run.h"

namespace fixture {

struct OpenImage {
  explicit OpenImage(const Bytes& bytes) {
    writeFile(path(), bytes);
    opened = image.open(path().c_str());
    if (image.diskCount() > 0) image.selectDisk(0);
  }
  std::string path() const { return dir.file("image.d88"); }

  ScratchDir dir;
  D88Image image;
  bool opened = false;
};

}  // namespace fixture

#endif  // VORINDAL_DISK_IMAGE_OPENED_IMAGE_TEST_FIXTURE_H
