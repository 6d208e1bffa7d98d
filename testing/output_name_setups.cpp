#include "output_name_setups.h"

#include <system_error>

namespace fixture {

namespace fs = std::filesystem;

const std::vector<OutputNameSetup>& outputNameSetups() {
  using Dir = const ScratchDir&;
  using Name = const std::string&;
  static const std::vector<OutputNameSetup> setups = {
      {"nothing at the name", [](Dir, Name, Name, Dir) {}, OutputOutcome::kReplaced},
      {"an earlier file", [](Dir dir, Name name, Name, Dir) { writeFile(dir.file(name), Bytes(5000, 'x')); },
       OutputOutcome::kReplaced},
      {"a hard link to another file",
       [](Dir dir, Name name, Name, Dir) {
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
       [](Dir dir, Name name, Name image, Dir) { fs::create_symlink(image, dir.file(name)); },
       OutputOutcome::kIsTheImage, false, true},
  };
  return setups;
}

std::string symbolicLinksCannotBeMade() {
  ScratchDir probe;
  std::error_code error;
  fs::create_symlink("target", probe.file("link"), error);
  return error ? error.message() : std::string();
}

std::map<std::string, fs::file_type> otherEntries(const ScratchDir& dir) {
  std::map<std::string, fs::file_type> others;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const fs::file_type type = entry.symlink_status().type();
    if (type != fs::file_type::regular) others[entry.path().filename().string()] = type;
  }
  return others;
}

}  // namespace fixture
