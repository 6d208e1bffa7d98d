/*
 * Checks in a scratch directory that createNewFile succeeds only on a free name and leaves
 * whatever holds a taken one as it was.
 */
#include "new_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
}

TEST(CreateNewFile, MakesOnlyANameThatIsFree) {
  fixture::ScratchDir dir;
  // The temporary stream closes at the end of this statement, so "old" is on disk before the cases
  // run.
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
      // The newline shows a text-mode stream: where that writes two characters for it, the
      // contents read back in binary would differ.
      EXPECT_EQ(std::fwrite("a\nb", 1, 3, file), 3u) << c.what;
      EXPECT_EQ(std::fclose(file), 0) << c.what;
      EXPECT_EQ(contents(dir.file(c.name)), "a\nb") << c.what << ": written in binary";
    }
  }
  EXPECT_EQ(contents(dir.file("taken")), "old");
  // A taken name says so, so that a caller can step on to another name.
  errno = 0;
  // errno is cleared first, so EEXIST can only come from this call.
  EXPECT_EQ(createNewFile(dir.file("taken").c_str()), nullptr);
  EXPECT_EQ(errno, EEXIST);
}

TEST(CreateNewFile, NeverWritesThroughASymbolicLink) {
  fixture::ScratchDir dir;
  std::error_code error;
  // The link's target does not exist, so an open that followed the link would create it. Where
  // links cannot be made, the test is skipped.
  fs::create_symlink(dir.file("target"), dir.file("dangling"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_EQ(createNewFile(dir.file("dangling").c_str()), nullptr);
  EXPECT_FALSE(fs::exists(dir.file("target")));
}

}  // namespace
