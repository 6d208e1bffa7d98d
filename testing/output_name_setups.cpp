/*
 * Holds the table of things that can sit at an output name, each row pairing a lambda that creates
 * the obstacle with the outcome expected of the program, and the checks that go with it. A test
 * uses symbolicLinksCannotBeMade and rootCannotBeUsed to leave out rows this machine cannot
 * prepare, calls a row's prepare before the run, and afterwards can inspect the directory with
 * permissionsOf and otherEntries. Rows that need POSIX modes or special files are compiled only
 * outside Windows. The table is built once and shared; the directories belong to the caller.
 */
#include "output_name_setups.h"

#include <stdexcept>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fixture {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
// A special file made in the scratch directory, never the real /dev's.
void makeNode(const std::string& path, mode_t type, dev_t device) {
  // The file type and the permission bits travel in one mode argument. The device number counts
  // only for character and block devices, so sockets and FIFOs pass 0. mknod fails if the name is
  // already taken.
  if (mknod(path.c_str(), type | 0600, device) != 0) throw std::runtime_error("cannot make a node at " + path);
}

// A file with mode bits the umask could not have given.
void makeFileWithMode(const std::string& path, mode_t mode) {
  // The contents go in before the mode, because a write can clear the set-user-ID and set-group-ID
  // bits. chmod, unlike file creation, is not filtered by the umask.
  writeFile(path, Bytes(7, 'm'));
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot give " + path + " its mode");
}
#endif

}  // namespace

const std::vector<OutputNameSetup>& outputNameSetups() {
  using Dir = const ScratchDir&;
  using Name = const std::string&;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The values after the outcome are, in order, imageIsTheName, needsSymbolicLinks,
  // needsRoot and permissionsAfter: "false, true, true" needs both links and root. For a
  // set-user-ID file, 04755 before the run must become 0755 after it.
  static const std::vector<OutputNameSetup> setups = {
    {"nothing at the name", [](Dir, Name, Name, Dir) {}, OutputOutcome::kReplaced},
    {"an earlier file", [](Dir dir, Name name, Name, Dir) { writeFile(dir.file(name), Bytes(5000, 'x')); },
     OutputOutcome::kReplaced},
    {"a hard link to another file",
     [](Dir dir, Name name, Name, Dir) {
       // Both names share one file, so a program that wrote through the output name would also
       // change the nine bytes seen as other.bin.
       writeFile(dir.file("other.bin"), Bytes(9, 'h'));
       fs::create_hard_link(dir.file("other.bin"), dir.file(name));
     },
     OutputOutcome::kReplaced},
    {"a directory", [](Dir dir, Name name, Name, Dir) { fs::create_directory(dir.file(name)); },
     OutputOutcome::kCannotCreate},
    {"the image itself", [](Dir, Name, Name, Dir) {}, OutputOutcome::kIsTheImage, true},
    {"a hard link to the image",
     [](Dir dir, Name name, Name image, Dir) { fs::create_hard_link(dir.file(image), dir.file(name)); },
     OutputOutcome::kIsTheImage},
    {"a symbolic link to a file outside",
     [](Dir dir, Name name, Name, Dir outside) { fs::create_symlink(outside.file("victim"), dir.file(name)); },
     OutputOutcome::kReplaced, false, true},
    {"a dangling symbolic link",
     [](Dir dir, Name name, Name, Dir outside) { fs::create_symlink(outside.file("nowhere"), dir.file(name)); },
     OutputOutcome::kReplaced, false, true},
    {"a symbolic link to a directory",
     [](Dir dir, Name name, Name, Dir outside) { fs::create_symlink(outside.path(), dir.file(name)); },
     OutputOutcome::kReplaced, false, true},
    {"a symbolic link to the image",
     [](Dir dir, Name name, Name image, Dir) { fs::create_symlink(image, dir.file(name)); }, OutputOutcome::kIsTheImage,
     false, true},
#if !defined(_WIN32)
    // Only the permission bits pass on: a planted set-user-ID file in a
    // shared directory must not come out as a program that runs as root.
    {"a set-user-ID file", [](Dir dir, Name name, Name, Dir) { makeFileWithMode(dir.file(name), 04755); },
     OutputOutcome::kReplaced, false, false, false, 0755},
    {"a set-group-ID file", [](Dir dir, Name name, Name, Dir) { makeFileWithMode(dir.file(name), 02755); },
     OutputOutcome::kReplaced, false, false, false, 0755},
    {"a sticky file open to all", [](Dir dir, Name name, Name, Dir) { makeFileWithMode(dir.file(name), 01777); },
     OutputOutcome::kReplaced, false, false, false, 0777},
    {"a character device", [](Dir dir, Name name, Name, Dir) { makeNode(dir.file(name), S_IFCHR, makedev(1, 3)); },
     OutputOutcome::kIsADevice, false, false, true},
    {"a block device", [](Dir dir, Name name, Name, Dir) { makeNode(dir.file(name), S_IFBLK, makedev(7, 200)); },
     OutputOutcome::kIsADevice, false, false, true},
    {"a socket", [](Dir dir, Name name, Name, Dir) { makeNode(dir.file(name), S_IFSOCK, 0); },
     OutputOutcome::kIsADevice},
    {"a symbolic link to a character device",
     [](Dir dir, Name name, Name, Dir) {
       // The link's target is relative and resolves from the link's own directory, so it reaches
       // the node just made there.
       makeNode(dir.file("null"), S_IFCHR, makedev(1, 3));
       fs::create_symlink("null", dir.file(name));
     },
     OutputOutcome::kIsADevice, false, true, true},
    // What /dev/stdout is when standard output is a pipe.
    {"a symbolic link to a FIFO",
     [](Dir dir, Name name, Name, Dir) {
       // Making a FIFO takes no root rights, so this row asks only for symbolic links.
       makeNode(dir.file("pipe"), S_IFIFO, 0);
       fs::create_symlink("pipe", dir.file(name));
     },
     OutputOutcome::kIsADevice, false, true},
#endif
  };
  return setups;
}

std::string symbolicLinksCannotBeMade() {
  ScratchDir probe;
  std::error_code error;
  // The target need not exist for a link to be made. The error_code overload turns a refusal into
  // the returned reason instead of an exception.
  fs::create_symlink("target", probe.file("link"), error);
  return error ? error.message() : std::string();
}

std::string rootCannotBeUsed() {
#if defined(_WIN32)
  return "no root on Windows";
#else
  return geteuid() == 0 ? std::string() : std::string("not running as root");
#endif
}

int permissionsOf(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return -1;
#else
  struct stat status {};
  // lstat looks at a link itself where stat would report its target. The mask drops the file type
  // bits: 0100755 gives 0755.
  return lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
#endif
}

std::map<std::string, fs::file_type> otherEntries(const ScratchDir& dir) {
  std::map<std::string, fs::file_type> others;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // symlink_status does not follow links; with status(), a link to a regular file would pass as
    // regular and be left out.
    const fs::file_type type = entry.symlink_status().type();
    if (type != fs::file_type::regular) others[entry.path().filename().string()] = type;
  }
  return others;
}

}  // namespace fixture
