// Archives the programs open as they open an image: zip, gzip (a tar inside
// one too), 7z and LZH. An archive is told by its signature, never by its
// name, and read from the bytes of the one input (image_input.h): its
// members are unpacked once, into memory, within the bound a pipe is held
// to.
//
// A build without an archive library (archivesCanBeRead() false) still
// tells an archive by its signature, so that the programs can say they do
// not read it rather than take it for something else.
#ifndef VORINDAL_INPUT_ARCHIVE_MEMBERS_H
#define VORINDAL_INPUT_ARCHIVE_MEMBERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_input.h"

enum class ArchiveKind { kNone, kZip, kGzip, kSevenZip, kLzh };

// Which archive the input's first bytes say it is; kNone for anything else.
ArchiveKind archiveKindOf(const ImageInput& input);
// "zip", "gzip", "7z", "LZH"; empty for kNone.
const char* archiveKindName(ArchiveKind kind);
// Whether this build unpacks archives.
bool archivesCanBeRead();
// What the programs' help says of archives in this build, one sentence.
const char* archivesInWords();

// The members the programs look at: regular files, in archive order.
struct ArchiveMember {
  std::string name;  // its path in the archive; for a gzip, the name its header keeps (may be empty)
  std::vector<std::uint8_t> bytes;
};

// Members are held up to these bounds together: what comes after is left
// out (`cutShort` says so), as a pipe's bytes beyond its bound are.
constexpr std::size_t kMaxArchiveMembers = 4096;
constexpr std::size_t kMaxArchiveBytes = kMaxHeldSize;

struct ArchiveContents {
  ArchiveKind kind = ArchiveKind::kNone;
  std::vector<ArchiveMember> members;
  bool cutShort = false;  // a bound was reached: later bytes or members are not held
};

// Unpacks the archive the input holds. False with `failure` (plain ASCII:
// the library's own words for a damaged archive, or that this build reads
// no archives) when it cannot be read in full; nothing is held then.
bool readArchive(const ImageInput& input, ArchiveContents& contents, std::string& failure);

#endif  // VORINDAL_INPUT_ARCHIVE_MEMBERS_H
