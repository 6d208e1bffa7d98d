// Archives for the tests, written apart from the reader: zip, gzip and LZH
// members stored as they are, byte by byte from the formats' public
// descriptions (PKWARE's APPNOTE, RFC 1952 and 1951, the LHA header
// levels), and, where the build has libarchive, compressed archives from
// its writer (deflated zip, 7z, gzip'd tar), which is not the reader's code.
#ifndef VORINDAL_TESTING_ARCHIVE_WRITER_H
#define VORINDAL_TESTING_ARCHIVE_WRITER_H

#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"

namespace fixture {

// A member's path in the archive and its bytes.
using ArchiveFiles = std::vector<std::pair<std::string, Bytes>>;

// A zip of `files`, each stored (method 0) with its CRC-32, then the
// central directory and its end record.
Bytes storedZip(const ArchiveFiles& files);
// A gzip of `bytes` in stored deflate blocks, its header keeping `name`
// (FNAME) unless it is empty.
Bytes storedGzip(const Bytes& bytes, const std::string& name);
// An LZH archive of `files`, each stored ("-lh0-") under a level-0 header
// with its CRC-16, then the end mark.
Bytes storedLzh(const ArchiveFiles& files);

// Formats libarchive's writer makes here.
enum class LibraryArchive { kDeflatedZip, kSevenZip, kTarGz };
// Whether this build can write them (it has libarchive).
bool libraryArchivesCanBeWritten();
// `files` written by libarchive in `format`; throws std::runtime_error when
// it cannot (no libarchive in this build among them).
Bytes libraryArchive(LibraryArchive format, const ArchiveFiles& files);

}  // namespace fixture

#endif  // VORINDAL_TESTING_ARCHIVE_WRITER_H
