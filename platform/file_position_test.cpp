/*
 * Tests positioned reads at 64-bit offsets and the facts gathered about an open file. The first
 * test writes marks into a 5 GiB scratch file around the 2 GiB boundary, past 4 GiB and at the
 * end, then reads them back through one stream. The second compares the identities of streams
 * opened on the same file and on different ones.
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

TEST(ReadFileAt, ReachesBeyondTwoAndFourGiB) {
  fixture::ScratchDir dir;
  const std::string path = dir.file("big");
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  std::error_code error;
  std::ofstream(path, std::ios::binary).close();
  // Passing an error_code keeps a refusal from throwing, so a file system that cannot hold the
  // file skips the test.
  fs::resize_file(path, 5 * kGiB, error);  // sparse where the file system can
  if (error) GTEST_SKIP() << "cannot make a 5 GiB file here: " << error.message();
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << "a 32-bit build needs 64-bit file offsets to open it";
  // 2 GiB - 1 is the largest signed 32-bit offset, so its two marked bytes straddle that limit. 4
  // GiB + 7 cut to 32 bits would be 7, where the file holds zeros and not 130 and 'm'.
  const std::uint64_t offsets[] = {0, 2 * kGiB - 1, 2 * kGiB + 1, 4 * kGiB + 7, 5 * kGiB - 2};
  std::fclose(file);
  // Two marked bytes at each offset, written through the C++ library.
  {
    // Opening with in as well as out keeps the file's length; out alone would truncate it.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint64_t offset : offsets) {
      out.seekp(static_cast<std::streamoff>(offset));
      out.put(static_cast<char>(offset % 251)).put('m');
    }
    ASSERT_TRUE(out.good());
  }
  file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  OpenFileFacts facts;
  ASSERT_TRUE(inspectOpenFile(file, facts));
  EXPECT_TRUE(facts.positionable);
  EXPECT_FALSE(facts.directory);
  EXPECT_TRUE(facts.sizeKnown);
  EXPECT_EQ(facts.size, 5 * kGiB);
  EXPECT_TRUE(facts.identity.known);
  for (std::uint64_t offset : offsets) {
    std::uint8_t bytes[4] = {};
    // Starts true so that the check below proves the call cleared it.
    bool failed = true;
    // Asking for more than is left gives only what is there.
    const std::size_t expected = offset == 5 * kGiB - 2 ? 2 : 4;
    ASSERT_EQ(readFileAt(file, offset, bytes, 4, failed), expected) << offset;
    EXPECT_FALSE(failed);
    EXPECT_EQ(bytes[0], offset % 251) << offset;
    EXPECT_EQ(bytes[1], 'm') << offset;
  }
  std::uint8_t byte = 0;
  bool failed = true;
  EXPECT_EQ(readFileAt(file, 5 * kGiB, &byte, 1, failed), 0u);
  EXPECT_FALSE(failed);
  EXPECT_EQ(readFileAt(file, UINT64_MAX, &byte, 1, failed), 0u);
  std::fclose(file);
}

// Two streams of one file are the same file; another file is not.
TEST(InspectOpenFile, TellsOneFileFromAnother) {
  fixture::ScratchDir dir;
  std::ofstream(dir.file("a"), std::ios::binary) << "a";
  std::ofstream(dir.file("b"), std::ios::binary) << "b";
  std::FILE* a1 = std::fopen(dir.file("a").c_str(), "rb");
  std::FILE* a2 = std::fopen(dir.file("a").c_str(), "rb");
  std::FILE* b = std::fopen(dir.file("b").c_str(), "rb");
  ASSERT_TRUE(a1 != nullptr && a2 != nullptr && b != nullptr);
  OpenFileFacts fa1, fa2, fb;
  ASSERT_TRUE(inspectOpenFile(a1, fa1) && inspectOpenFile(a2, fa2) && inspectOpenFile(b, fb));
  EXPECT_TRUE(sameFile(fa1.identity, fa2.identity));
  EXPECT_FALSE(sameFile(fa1.identity, fb.identity));
  // Two identities that were never filled in are built alike, yet must not count as one file.
  EXPECT_FALSE(sameFile(FileIdentity{}, FileIdentity{}));
  std::fclose(a1);
  std::fclose(a2);
  std::fclose(b);
}

}  // namespace
