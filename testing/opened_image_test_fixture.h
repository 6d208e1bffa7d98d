// For the reader's tests: an image written to a scratch file and opened,
// with disk 0 selected when there is one.
#ifndef VORINDAL_TESTING_OPENED_IMAGE_TEST_FIXTURE_H
#define VORINDAL_TESTING_OPENED_IMAGE_TEST_FIXTURE_H

#include <cstddef>
#include <functional>
#include <string>

#include "d88_builder.h"
#include "d88_image.h"
#include "program_run.h"

namespace fixture {

// `bytes` cut to its first `length` bytes.
inline Bytes prefix(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

// A tool disk of `tracks` tracks with a change, built and cut off at cutAt
// (0: whole).
inline Bytes changedToolDisk(int tracks, const std::function<void(DiskBuilder&)>& change, std::size_t cutAt) {
  DiskBuilder disk = toolDisk(tracks);
  if (change) change(disk);
  Bytes bytes = disk.build();
  if (cutAt) bytes.resize(cutAt);
  return bytes;
}

struct OpenImage {
  // With a sector range for runs of sectors: the cutter's is 1 to 5.
  explicit OpenImage(const Bytes& bytes, int firstSector = 1, int lastSector = 16) {
    writeFile(path(), bytes);
    opened = image.open(path().c_str());
    if (image.diskCount() > 0) image.selectDisk(0);
    image.setSectorRange(firstSector, lastSector);
  }
  std::string path() const { return dir.file("image.d88"); }

  ScratchDir dir;
  D88Image image;
  bool opened = false;
};

}  // namespace fixture

#endif  // VORINDAL_TESTING_OPENED_IMAGE_TEST_FIXTURE_H
