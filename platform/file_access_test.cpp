/*
 * Checks exclusive creation and 64-bit seeking through stdio streams on real files. The creation
 * tests compare what createNewFile returned with what is then on disk; the seek test marks
 * far-apart bytes of a 5 GiB file and reads them back.
 */
#include "file_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Owns a directory for the length of one test: made by the constructor, removed with its contents
// by the destructor.
struct Scratch {
  Scratch() : path(fixture::makeScratchDirectory("vorindal-platform-")) {}
  ~Scratch() {
    std::error_code ignored;
    // The error_code form does not throw on a failed removal; an exception leaving a destructor
    // would end the program.
    fs::remove_all(path, ignored);
  }
  std::string file(const char* name) const { return (fs::path(path) / name).string(); }
  std::string path;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
}

TEST(CreateNewFile, MakesOnlyANameThatIsFree) {
  Scratch dir;
  std::ofstream(dir.file("taken"), std::ios::binary) << "old";
  fs::create_directory(dir.file("folder"));
  struct Case {
    const char* what;
    const char* name;
    bool created;
  } cases[] = {
      {"a free name", "new", true},
      {"a file's name", "taken", false},
      {"a directory's name", "folder", false},
      {"inside a missing directory", "missing/new", false},
  };
  for (const auto& c : cases) {
    std::FILE* file = createNewFile(dir.file(c.name).c_str());
    EXPECT_EQ(file != nullptr, c.created) << c.what;
    if (file != nullptr) {
      EXPECT_EQ(std::fwrite("a\nb", 1, 3, file), 3u) << c.what;
      EXPECT_EQ(std::fclose(file), 0) << c.what;
      EXPECT_EQ(contents(dir.file(c.name)), "a\nb") << c.what << ": written in binary";
    }
  }
  EXPECT_EQ(contents(dir.file("taken")), "old");
}

TEST(CreateNewFile, NeverWritesThroughASymbolicLink) {
  Scratch dir;
  std::error_code error;
  fs::create_symlink(dir.file("target"), dir.file("dangling"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_EQ(createNewFile(dir.file("dangling").c_str()), nullptr);
  EXPECT_FALSE(fs::exists(dir.file("target")));
}

TEST(SeekFile, ReachesBeyondTwoAndFourGiB) {
  Scratch dir;
  const std::string path = dir.file("big");
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  std::error_code error;
  std::ofstream(path, std::ios::binary).close();
  // resize_file needs an existing file, hence the empty one made just before.
  fs::resize_file(path, 5 * kGiB, error);  // sparse where the file system can
  if (error) GTEST_SKIP() << "cannot make a 5 GiB file here: " << error.message();
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << "a 32-bit build needs 64-bit file offsets to open it";
  const std::uint64_t offsets[] = {0, 2 * kGiB - 1, 2 * kGiB + 1, 4 * kGiB + 7, 5 * kGiB - 1};
  for (std::uint64_t offset : offsets) {
    ASSERT_TRUE(seekFile(file, offset)) << offset;
    // The remainder fits in one byte and differs for each offset: 0, 186, 188, 130 and 90 in turn.
    std::fputc(static_cast<int>(offset % 251), file);
  }
  // Reading starts only after all marks are written, so two offsets landing on one byte would
  // show. C also requires a positioning call between writing and reading an update stream.
  for (std::uint64_t offset : offsets) {
    ASSERT_TRUE(seekFile(file, offset)) << offset;
    EXPECT_EQ(std::fgetc(file), static_cast<int>(offset % 251)) << offset;
  }
  // Above INT64_MAX, so refused before the cast to a signed offset.
  EXPECT_FALSE(seekFile(file, UINT64_MAX));
  std::fclose(file);
}

}  // namespace
