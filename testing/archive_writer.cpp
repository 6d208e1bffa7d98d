#include "archive_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#ifdef VORINDAL_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

namespace fixture {

namespace {

// CRC-32 of zip and gzip: reflected polynomial 0xEDB88320, start and final
// XOR all ones.
std::uint32_t crc32Of(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// CRC-16 of LHA: reflected polynomial 0xA001, start 0.
std::uint16_t crc16Of(const Bytes& bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ byte);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc >> 1) ^ (0xA001u & (0u - (crc & 1u))));
  }
  return crc;
}

void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFFu);
  put16(out, value >> 16);
}
void putText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

Bytes storedZip(const ArchiveFiles& files) {
  Bytes out, directory;
  constexpr std::uint32_t kDosTime = 0x0000, kDosDate = 0x5821;  // 2024-01-01 00:00
  for (const auto& file : files) {
    const std::uint32_t crc = crc32Of(file.second);
    const auto size = static_cast<std::uint32_t>(file.second.size());
    const auto offset = static_cast<std::uint32_t>(out.size());
    // Local file header: version 1.0, no flags, method 0 (stored).
    put32(out, 0x04034b50);
    put16(out, 10);
    put16(out, 0);
    put16(out, 0);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(file.first.size()));
    put16(out, 0);
    putText(out, file.first);
    out.insert(out.end(), file.second.begin(), file.second.end());
    // Its central directory entry, made by MS-DOS (0), version 1.0.
    put32(directory, 0x02014b50);
    put16(directory, 10);
    put16(directory, 10);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(file.first.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    putText(directory, file.first);
  }
  const auto directoryAt = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(files.size()));
  put16(out, static_cast<std::uint32_t>(files.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryAt);
  put16(out, 0);
  return out;
}

Bytes storedGzip(const Bytes& bytes, const std::string& name) {
  // ID1 ID2, CM 8 (deflate), FLG (FNAME or none), MTIME 0, XFL 0, OS 3 (Unix).
  Bytes out = {0x1f, 0x8b, 0x08, static_cast<std::uint8_t>(name.empty() ? 0x00 : 0x08), 0, 0, 0, 0, 0, 3};
  if (!name.empty()) {
    putText(out, name);
    out.push_back(0);
  }
  // Stored blocks (BTYPE 00) of at most 65,535 bytes: BFINAL and the type in
  // one byte (byte-aligned, as at the start), then LEN and its complement.
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(bytes.size() - at, 0xFFFF);
    const bool last = at + length == bytes.size();
    out.push_back(last ? 0x01 : 0x00);
    put16(out, static_cast<std::uint32_t>(length));
    put16(out, static_cast<std::uint32_t>(~length & 0xFFFFu));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < bytes.size());
  put32(out, crc32Of(bytes));
  put32(out, static_cast<std::uint32_t>(bytes.size()));
  return out;
}

Bytes storedLzh(const ArchiveFiles& files) {
  Bytes out;
  for (const auto& file : files) {
    // Level 0: size of the rest of the header, its checksum, the method,
    // packed and original sizes, DOS time, attribute, level, the name with
    // its length, and the data's CRC-16.
    Bytes header;
    putText(header, "-lh0-");
    put32(header, static_cast<std::uint32_t>(file.second.size()));
    put32(header, static_cast<std::uint32_t>(file.second.size()));
    put32(header, 0x58210000);  // 2024-01-01 00:00
    header.push_back(0x20);     // archive attribute
    header.push_back(0x00);     // level 0
    header.push_back(static_cast<std::uint8_t>(file.first.size()));
    putText(header, file.first);
    put16(header, crc16Of(file.second));
    std::uint8_t sum = 0;
    for (std::uint8_t byte : header) sum = static_cast<std::uint8_t>(sum + byte);
    out.push_back(static_cast<std::uint8_t>(header.size()));
    out.push_back(sum);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), file.second.begin(), file.second.end());
  }
  out.push_back(0x00);
  return out;
}

#ifdef VORINDAL_ARCHIVES

bool libraryArchivesCanBeWritten() { return true; }

Bytes libraryArchive(LibraryArchive format, const ArchiveFiles& files) {
  struct archive* archive = archive_write_new();
  if (archive == nullptr) throw std::runtime_error("archive_write_new failed");
  switch (format) {
    case LibraryArchive::kDeflatedZip:
      archive_write_set_format_zip(archive);
      archive_write_set_options(archive, "zip:compression=deflate");
      break;
    case LibraryArchive::kSevenZip: archive_write_set_format_7zip(archive); break;
    case LibraryArchive::kTarGz:
      archive_write_set_format_pax_restricted(archive);
      archive_write_add_filter_gzip(archive);
      break;
  }
  std::size_t total = 64 * 1024;
  for (const auto& file : files) total += 2 * file.second.size() + 1024;
  Bytes out(total);
  std::size_t used = 0;
  if (archive_write_open_memory(archive, out.data(), out.size(), &used) != ARCHIVE_OK) {
    archive_write_free(archive);
    throw std::runtime_error("archive_write_open_memory failed");
  }
  for (const auto& file : files) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.first.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(file.second.size()));
    const bool written = archive_write_header(archive, entry) == ARCHIVE_OK &&
                         archive_write_data(archive, file.second.data(), file.second.size()) ==
                             static_cast<la_ssize_t>(file.second.size());
    archive_entry_free(entry);
    if (!written) {
      archive_write_free(archive);
      throw std::runtime_error("libarchive could not write " + file.first);
    }
  }
  const bool closed = archive_write_close(archive) == ARCHIVE_OK;
  archive_write_free(archive);
  if (!closed) throw std::runtime_error("libarchive could not finish the archive");
  out.resize(used);
  return out;
}

#else

bool libraryArchivesCanBeWritten() { return false; }

Bytes libraryArchive(LibraryArchive, const ArchiveFiles&) {
  throw std::runtime_error("this build has no libarchive to write archives with");
}

#endif

}  // namespace fixture
