/*
 * Exercises the descriptor-based file calls on real directory entries, each test in a
 * fixture::ScratchDir of its own. The creation tests take a descriptor from createNewFile through
 * writeNewFile to finishNewFile, which closes it, and then read the file back by name. The look
 * tests build entries of known kinds and compare lookAtName, which stops at a link, with
 * lookThroughLinks, which goes on to its target.
 */
#include "exclusive_create.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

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
    // "missing/new" fails because createNewFile makes the file alone, not the directory above it.
    const int file = createNewFile(dir.file(c.name).c_str(), 0666);
    EXPECT_EQ(file >= 0, c.created) << c.what;
    if (file >= 0) {
      // Three bytes must come back as three: text mode on Windows would store "\n" as "\r\n",
      // making four.
      EXPECT_TRUE(writeNewFile(file, reinterpret_cast<const std::uint8_t*>("a\nb"), 3)) << c.what;
      EXPECT_TRUE(finishNewFile(file, kNoPermissionsToKeep)) << c.what;
      EXPECT_EQ(contents(dir.file(c.name)), "a\nb") << c.what << ": written in binary";
    }
  }
  EXPECT_EQ(contents(dir.file("taken")), "old");
  // A taken name says so, so that a caller can step on to another name.
  errno = 0;
  // The failed creations in the loop have already set errno, so it is cleared first to make sure
  // that EEXIST comes from this call.
  EXPECT_LT(createNewFile(dir.file("taken").c_str(), 0666), 0);
  EXPECT_EQ(errno, EEXIST);
}

TEST(CreateNewFile, NeverWritesThroughASymbolicLink) {
  fixture::ScratchDir dir;
  std::error_code error;
  fs::create_symlink(dir.file("target"), dir.file("dangling"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_LT(createNewFile(dir.file("dangling").c_str(), 0666), 0);
  // An open that followed the link would have created its missing target.
  EXPECT_FALSE(fs::exists(dir.file("target")));
}

// One look tells what a name is and which file; a link is not followed
// unless asked.
TEST(LookAtName, TellsKindAndIdentityWithoutFollowingLinks) {
  fixture::ScratchDir dir;
  std::ofstream(dir.file("file"), std::ios::binary) << "f";
  fs::create_directory(dir.file("folder"));
  EXPECT_EQ(lookAtName(dir.file("missing").c_str()).kind, NameLook::Kind::kNone);
  EXPECT_EQ(lookAtName(dir.file("folder").c_str()).kind, NameLook::Kind::kDirectory);
  const NameLook file = lookAtName(dir.file("file").c_str());
  EXPECT_EQ(file.kind, NameLook::Kind::kRegular);
  EXPECT_TRUE(sameFile(file.identity, lookThroughLinks(dir.file("file").c_str()).identity));
  std::error_code error;
  fs::create_symlink(dir.file("file"), dir.file("link"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  const NameLook link = lookAtName(dir.file("link").c_str());
  EXPECT_EQ(link.kind, NameLook::Kind::kSymbolicLink);
  // The link is an entry with an identity of its own; only the look through it arrives at the
  // file's.
  EXPECT_FALSE(sameFile(link.identity, file.identity));
  EXPECT_TRUE(sameFile(lookThroughLinks(dir.file("link").c_str()).identity, file.identity));
}

#if !defined(_WIN32)
// A special file is told by what it is, itself or through a link: a device
// or a socket, a FIFO; a device node only where the tests run as root.
TEST(LookAtName, TellsDevicesSocketsAndFifos) {
  const bool root = geteuid() == 0;
  fixture::ScratchDir dir;
  struct Case {
    const char* name;
    mode_t type;
    NameLook::Kind kind;
    bool needsRoot;
  } cases[] = {
      {"character", S_IFCHR, NameLook::Kind::kDevice, true},
      {"block", S_IFBLK, NameLook::Kind::kDevice, true},
      {"socket", S_IFSOCK, NameLook::Kind::kDevice, false},
      {"fifo", S_IFIFO, NameLook::Kind::kPipe, false},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;
    const std::string node = dir.file(c.name);
    // The type bits choose what mknod makes; the device number counts only for the character and
    // block cases.
    ASSERT_EQ(mknod(node.c_str(), c.type | 0600, makedev(1, 3)), 0) << c.name;
    const std::string link = dir.file(std::string(c.name) + ".link");
    fs::create_symlink(node, link);
    EXPECT_EQ(lookAtName(node.c_str()).kind, c.kind) << c.name;
    EXPECT_EQ(lookAtName(link.c_str()).kind, NameLook::Kind::kSymbolicLink) << c.name;
    EXPECT_EQ(lookThroughLinks(link.c_str()).kind, c.kind) << c.name;
  }
  // The look at a file gives only its permission bits.
  std::ofstream(dir.file("setuid"), std::ios::binary) << "x";
  // The mode is set after the file is written and closed, because a write can clear the set-ID
  // bits. The look then keeps 06755 & 0777 = 0755.
  ASSERT_EQ(chmod(dir.file("setuid").c_str(), 06755), 0);
  EXPECT_EQ(lookAtName(dir.file("setuid").c_str()).permissions, 0755u);
}
#endif

}  // namespace
