/*
 * Writes one byte at offsets around the 32-bit limits of a 5 GiB file, then seeks back to read
 * each, and checks the refused offset and the length on the same stream.
 */
#include "file_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

TEST(SeekFile, ReachesBeyondTwoAndFourGiB) {
  fixture::ScratchDir dir;
  const std::string path = dir.file("big");
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  std::error_code error;
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, 5 * kGiB, error);  // sparse where the file system can
  if (error) GTEST_SKIP() << "cannot make a 5 GiB file here: " << error.message();
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << "a 32-bit build needs 64-bit file offsets to open it";
  const std::uint64_t offsets[] = {0, 2 * kGiB - 1, 2 * kGiB + 1, 4 * kGiB + 7, 5 * kGiB - 1};
  for (std::uint64_t offset : offsets) {
    ASSERT_TRUE(seekStreamTo(file, offset)) << offset;
    // The bytes are 0, 186, 188, 130 and 90, all different, so landing on another listed offset
    // reads a wrong value.
    std::fputc(static_cast<int>(offset % 251), file);
  }
  for (std::uint64_t offset : offsets) {
    // This seek also meets C's rule that an update stream be repositioned between writing and
    // reading.
    ASSERT_TRUE(seekStreamTo(file, offset)) << offset;
    EXPECT_EQ(std::fgetc(file), static_cast<int>(offset % 251)) << offset;
  }
  EXPECT_FALSE(seekStreamTo(file, UINT64_MAX));
  std::uint64_t length = 0;
  EXPECT_TRUE(streamCanSeek(file));
  ASSERT_TRUE(streamLength(file, length));
  EXPECT_EQ(length, 5 * kGiB);
  std::fclose(file);
}

}  // namespace
