// For the sector-level readers' tests: a written file decoded through the
// table of formats.
#ifndef VORINDAL_TESTING_FORMAT_TEST_SUPPORT_H
#define VORINDAL_TESTING_FORMAT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "d88_builder.h"
#include "format_test_disks.h"
#include "image_format.h"

// `bytes` claimed and decoded by `format`: the test fails when the format
// does not claim it, and throws (fixture::decodedOrThrow) when it does not
// decode.
inline DecodedDisk decodedOrFail(const ImageFormat& format, const fixture::Bytes& bytes) {
  EXPECT_TRUE(format.claims(bytes.data(), std::min(bytes.size(), kClaimPrefixSize), bytes.size())) << format.name;
  return fixture::decodedOrThrow(format.decode, bytes);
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

// The names of the rows the cross-format test tables hold (a table's row
// is named by the format's row, or by it and a variant: "HFE v3"), each
// table adding its own at start-up through coversFormats; the table of
// formats' own test fails for a format no such table covers.
namespace fixture {

inline std::set<std::string>& formatsTablesCover() {
  static std::set<std::string> names;
  return names;
}
template <typename Rows, typename NameOf>
bool coversFormats(const Rows& rows, NameOf nameOf) {
  for (const auto& row : rows) formatsTablesCover().insert(nameOf(row));
  return true;
}

}  // namespace fixture

#endif  // VORINDAL_TESTING_FORMAT_TEST_SUPPORT_H
