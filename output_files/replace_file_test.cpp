// The replace function on its own, in-process: what it leaves when the
// rename or the write cannot be done, without root.
#include "replace_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// Every entry of the directory by name, with a file's bytes; a directory
// shows as "<directory>".
std::map<std::string, std::string> entries(const fixture::ScratchDir& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      found[name] = "<directory>";
    } else {
      const Bytes bytes = fixture::readFile(entry.path().string());
      found[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return found;
}

// The function works on names in the current directory.
struct InDirectory {
  explicit InDirectory(const std::string& path) : before(fs::current_path()) { fs::current_path(path); }
  ~InDirectory() { fs::current_path(before); }
  fs::path before;
};

TEST(ReplaceWithNewFile, ADirectoryAtTheNameFailsTheRenameAndLeavesNoTemporary) {
  fixture::ScratchDir dir;
  fs::create_directory(dir.file("OUT"));
  const std::uint8_t bytes[] = {1, 2, 3};
  {
    InDirectory here(dir.path());
    EXPECT_EQ(replaceWithNewFile("OUT", bytes, sizeof bytes), OutputResult::kCannotWrite);
    // The rule as a whole refuses it before making anything.
    EXPECT_EQ(writeOutputFile("OUT", bytes, sizeof bytes, FileIdentity{}), OutputResult::kIsDirectory);
  }
  EXPECT_EQ(entries(dir), (std::map<std::string, std::string>{{"OUT", "<directory>"}}));
}

#if !defined(_WIN32)
// A file-size limit is a write failure like any other (SIGXFSZ would
// otherwise end the test): the temporary file goes, the earlier file stays.
TEST(ReplaceWithNewFile, AFileSizeLimitIsAWriteFailure) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("OUT"), fixture::toBytes("earlier"));
  const std::vector<std::uint8_t> bytes(4096, 0x5A);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 1024) GTEST_SKIP() << "limit already below 1 KiB";
  rlimit limited = before;
  limited.rlim_cur = 1024;
  OutputResult tooLong;
  OutputResult shortEnough;
  {
    InDirectory here(dir.path());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    tooLong = replaceWithNewFile("OUT", bytes.data(), bytes.size());
    shortEnough = replaceWithNewFile("SHORT", bytes.data(), 1000);
    setrlimit(RLIMIT_FSIZE, &before);
  }
  EXPECT_EQ(tooLong, OutputResult::kCannotWrite);
  EXPECT_EQ(shortEnough, OutputResult::kWritten);
  EXPECT_EQ(entries(dir), (std::map<std::string, std::string>{{"OUT", "earlier"}, {"SHORT", std::string(1000, 'Z')}}));
}

// A replaced file keeps its permission bits; a new name gets what fopen
// gives (0666 less the umask).
TEST(WriteOutputFile, AReplacedFileKeepsItsPermissionBits) {
  fixture::ScratchDir dir;
  const std::uint8_t bytes[] = {7};
  struct Case {
    const char* name;
    int before;  // -1: no file
    mode_t after;
  } cases[] = {{"PRIVATE", 0600, 0600}, {"READONLY", 0444, 0444}, {"SHARED", 0664, 0664}, {"NEW", -1, 0600}};
  const mode_t umaskBefore = umask(077);
  for (const auto& c : cases) {
    if (c.before < 0) continue;
    fixture::writeFile(dir.file(c.name), fixture::toBytes("old"));
    ASSERT_EQ(chmod(dir.file(c.name).c_str(), static_cast<mode_t>(c.before)), 0);
  }
  {
    InDirectory here(dir.path());
    for (const auto& c : cases) {
      EXPECT_EQ(writeOutputFile(c.name, bytes, sizeof bytes, FileIdentity{}), OutputResult::kWritten) << c.name;
    }
  }
  umask(umaskBefore);
  for (const auto& c : cases) {
    struct stat status{};
    ASSERT_EQ(stat(dir.file(c.name).c_str(), &status), 0) << c.name;
    EXPECT_EQ(status.st_mode & 07777, c.after) << c.name;
    EXPECT_EQ(fixture::readFile(dir.file(c.name)), Bytes{7}) << c.name;
  }
}
#endif

}  // namespace
