// The replace function on its own, in-process: what it leaves when the
// rename or the write cannot be done, without root.
#include "replace_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#endif

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "exclusive_create.h"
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

// Temporary names another run of this process id left behind are stepped
// over and left as they are.
TEST(ReplaceWithNewFile, LeftOverTemporaryNamesAreSteppedOver) {
  fixture::ScratchDir dir;
  const std::string pid = std::to_string(currentProcessId());
  std::map<std::string, std::string> expected = {{"OUT", "new"}};
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string name = ".OUT.tmp-" + pid + "-" + std::to_string(attempt);
    fixture::writeFile(dir.file(name), fixture::toBytes("left over"));
    expected[name] = "left over";
  }
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  {
    InDirectory here(dir.path());
    EXPECT_EQ(replaceWithNewFile("OUT", bytes, sizeof bytes), OutputResult::kWritten);
  }
  EXPECT_EQ(entries(dir), expected);
}

#if !defined(_WIN32)
// A name as long as the file system takes, whose temporary name with the
// name in it would be too long: the short temporary name is used instead.
TEST(ReplaceWithNewFile, ANameAtTheLengthLimitIsWritten) {
  fixture::ScratchDir dir;
  const long longest = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  if (longest <= 0 || longest > 1000) GTEST_SKIP() << "no usable name length limit";
  const std::string name(static_cast<std::size_t>(longest), 'N');
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  {
    InDirectory here(dir.path());
    EXPECT_EQ(replaceWithNewFile(name.c_str(), bytes, sizeof bytes), OutputResult::kWritten);
  }
  EXPECT_EQ(entries(dir), (std::map<std::string, std::string>{{name, "new"}}));
}
#endif

// A replaced file keeps its permission bits; a new name gets what fopen
// gives (0666 less the umask).
TEST(WriteOutputFile, AReplacedFileKeepsItsPermissionBits) {
  fixture::ScratchDir dir;
  const std::uint8_t bytes[] = {7};
  struct Case {
    const char* name;
    int before;  // -1: no file
    mode_t after;
  } cases[] = {{"PRIVATE", 0600, 0600},
               {"READONLY", 0444, 0444},
               {"SHARED", 0664, 0664},
               {"NEW", -1, 0600},
               // Never set-user-ID, set-group-ID or sticky: only the permission bits.
               {"SETUID", 04755, 0755},
               {"SETGID", 02755, 0755},
               {"STICKY", 01777, 0777},
               {"ALL", 07777, 0777}};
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
    struct stat status {};
    ASSERT_EQ(stat(dir.file(c.name).c_str(), &status), 0) << c.name;
    EXPECT_EQ(status.st_mode & 07777, c.after) << c.name;
    EXPECT_EQ(fixture::readFile(dir.file(c.name)), Bytes{7}) << c.name;
  }
}

// A device, a socket, or a link to one of those or to a pipe is left as it
// is and nothing is made; a FIFO itself is only a name and is replaced.
TEST(WriteOutputFile, ADeviceIsNeverReplaced) {
  const bool root = geteuid() == 0;
  const std::uint8_t bytes[] = {7};
  struct Case {
    const char* what;
    mode_t type;  // 0: a symbolic link to the node "target" of type `targetType`
    mode_t targetType;
    OutputResult expected;
    bool needsRoot;
  } cases[] = {
      {"a character device", S_IFCHR, 0, OutputResult::kIsDevice, true},
      {"a block device", S_IFBLK, 0, OutputResult::kIsDevice, true},
      {"a socket", S_IFSOCK, 0, OutputResult::kIsDevice, false},
      {"a FIFO", S_IFIFO, 0, OutputResult::kWritten, false},
      {"a link to a character device", 0, S_IFCHR, OutputResult::kIsDevice, true},
      {"a link to a socket", 0, S_IFSOCK, OutputResult::kIsDevice, false},
      {"a link to a FIFO", 0, S_IFIFO, OutputResult::kIsDevice, false},
      {"a link to a file", 0, S_IFREG, OutputResult::kWritten, false},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;
    fixture::ScratchDir dir;
    const mode_t nodeType = c.type != 0 ? c.type : c.targetType;
    const std::string node = dir.file(c.type != 0 ? "OUT" : "target");
    ASSERT_EQ(mknod(node.c_str(), nodeType | 0600, makedev(1, 3)), 0) << c.what;
    if (c.type == 0) fs::create_symlink("target", dir.file("OUT"));
    const fs::file_type before = fs::symlink_status(dir.file("OUT")).type();
    OutputResult result;
    {
      InDirectory here(dir.path());
      result = writeOutputFile("OUT", bytes, sizeof bytes, FileIdentity{});
    }
    EXPECT_EQ(result, c.expected) << c.what;
    if (c.expected == OutputResult::kWritten) {
      EXPECT_EQ(fs::symlink_status(dir.file("OUT")).type(), fs::file_type::regular) << c.what;
    } else {
      EXPECT_EQ(fs::symlink_status(dir.file("OUT")).type(), before) << c.what;
    }
    // Nothing else made: no temporary file left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.type != 0 ? 1 : 2)
        << c.what;
  }
}
#endif

#if !defined(_WIN32)
// A batch begun inside another joins it: the hold its first replacement
// took lasts until the outer batch ends, so a signal that comes between the
// two ends ends the process only then. In a child process, which the
// signal ends.
TEST(OutputBatch, ABatchInsideAnotherKeepsTheHoldUntilTheOuterEnds) {
  fixture::ScratchDir dir;
  const std::string inner = dir.file("INNER");
  const std::string between = dir.file("BETWEEN");
  const std::string after = dir.file("AFTER");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::uint8_t byte = 'x';
    {
      OutputBatch outer;
      {
        OutputBatch nested;
        replaceWithNewFile(inner.c_str(), &byte, 1);
      }
      std::raise(SIGTERM);
      // Still held: the outer batch has not ended.
      replaceWithNewFile(between.c_str(), &byte, 1);
    }
    // The signal ends the process here, at the outer batch's end.
    replaceWithNewFile(after.c_str(), &byte, 1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(fs::exists(inner));
  EXPECT_TRUE(fs::exists(between));
  EXPECT_FALSE(fs::exists(after));
}
#endif

}  // namespace
