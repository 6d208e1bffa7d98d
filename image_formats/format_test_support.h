// For the readers' tests: decoding a written file, as a test expects it to
// go or to fail.
#ifndef VORINDAL_IMAGE_FORMATS_FORMAT_TEST_SUPPORT_H
#define VORINDAL_IMAGE_FORMATS_FORMAT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "d88_builder.h"
#include "image_format.h"

// `bytes` claimed and decoded by `format`; the test fails, with the
// problem, when either does not happen.
inline DecodedDisk decodedOrFail(const ImageFormat& format, const fixture::Bytes& bytes) {
  DecodedDisk disk;
  std::string problem;
  EXPECT_TRUE(format.claims(bytes.data(), std::min(bytes.size(), kClaimPrefixSize), bytes.size())) << format.name;
  EXPECT_TRUE(format.decode(bytes.data(), bytes.size(), disk, problem)) << format.name << ": " << problem;
  return disk;
}

// The problem `format` names in `bytes`, or "(decoded)".
inline std::string decodeProblem(const ImageFormat& format, const fixture::Bytes& bytes) {
  DecodedDisk disk;
  std::string problem;
  if (format.decode(bytes.data(), bytes.size(), disk, problem)) return "(decoded)";
  return problem;
}

// The row of kImageFormats named `name`; the test fails loudly if none.
inline const ImageFormat& imageFormat(const std::string& name) {
  for (const ImageFormat& format : kImageFormats) {
    if (name == format.name) return format;
  }
  throw std::invalid_argument("no image format " + name);
}

#endif  // VORINDAL_IMAGE_FORMATS_FORMAT_TEST_SUPPORT_H
