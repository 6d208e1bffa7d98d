#include "archive_members.h"

#include <algorithm>
#include <cstring>
#include <new>

#ifdef VORINDAL_ARCHIVES
#include <archive.h>
#include <archive_entry.h>

#include "shared_library.h"
#endif

namespace {

bool startsWith(const ImageInput& input, const char* signature, std::size_t length) {
  return input.heldSize() >= length && std::memcmp(input.data(), signature, length) == 0;
}

// An LZH member header: its size and checksum, then the method, such as
// "-lh5-" (also "-lz5-", "-lzs-" and "-lh0-" for a stored member).
bool isLzhHeader(const ImageInput& input) {
  if (input.heldSize() < 22) return false;
  const std::uint8_t* b = input.data();
  return b[2] == '-' && b[3] == 'l' && (b[4] == 'h' || b[4] == 'z') && b[6] == '-' &&
         ((b[5] >= '0' && b[5] <= '7') || b[5] == 'd' || b[5] == 's');
}

}  // namespace

ArchiveKind archiveKindOf(const ImageInput& input) {
  if (startsWith(input, "PK\x03\x04", 4) || startsWith(input, "PK\x05\x06", 4) || startsWith(input, "PK\x07\x08", 4))
    return ArchiveKind::kZip;
  // Deflate, the one method gzip has, and none of the reserved flags.
  if (startsWith(input, "\x1f\x8b\x08", 3) && input.heldSize() >= 18 && (input.data()[3] & 0xe0) == 0)
    return ArchiveKind::kGzip;
  if (startsWith(input, "7z\xbc\xaf\x27\x1c", 6)) return ArchiveKind::kSevenZip;
  if (isLzhHeader(input)) return ArchiveKind::kLzh;
  return ArchiveKind::kNone;
}

const char* archiveKindName(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip: return "zip";
    case ArchiveKind::kGzip: return "gzip";
    case ArchiveKind::kSevenZip: return "7z";
    case ArchiveKind::kLzh: return "LZH";
    case ArchiveKind::kNone: break;
  }
  return "";
}

const char* archivesInWords() {
  return archivesCanBeRead() ? "A zip, gzip, 7z or LZH archive is opened directly: one image in it is that image, "
                               "several are taken in archive order as the disks of one file."
                             : "This build reads no archive (zip, gzip, 7z, LZH): unpack the image first.";
}

#ifndef VORINDAL_ARCHIVES

bool archivesCanBeRead() { return false; }

bool readArchive(const ImageInput& input, ArchiveContents& contents, std::string& failure) {
  contents = ArchiveContents{};
  failure = std::string("this build of the program reads no ") + archiveKindName(archiveKindOf(input)) +
            " archive; unpack the image first";
  return false;
}

#else

namespace {

// The name a gzip header keeps (FNAME), or empty: the raw reader of the
// library calls every such member "data".
std::string gzipName(const ImageInput& input) {
  const std::uint8_t* b = input.data();
  const std::size_t size = input.heldSize();
  const std::uint8_t flags = b[3];
  std::size_t at = 10;
  if ((flags & 0x04) != 0) {  // FEXTRA: a 16-bit length, then that many bytes
    if (size < at + 2) return {};
    at += 2 + (std::size_t{b[at]} | std::size_t{b[at + 1]} << 8);
  }
  if ((flags & 0x08) == 0) return {};
  std::string name;
  for (; at < size && b[at] != 0; ++at) name.push_back(static_cast<char>(b[at]));
  return at < size ? name : std::string();
}

// CRC-32 as gzip keeps it (reflected 0xEDB88320, all ones in and out),
// carried on over pieces.
std::uint32_t crc32Over(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  crc = ~crc;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The library hands over a gzip's data without checking it against the
// trailer's CRC-32 and length (the last 8 bytes); a gzip of one member is
// checked here. False when they do not match.
bool gzipTrailerHolds(const ImageInput& input, std::uint32_t crc, std::uint64_t length) {
  if (input.heldSize() < 8 || input.heldSize() < input.size()) return true;  // nothing to check it against
  const std::uint8_t* t = input.data() + input.heldSize() - 8;
  const auto le32 = [](const std::uint8_t* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  };
  return le32(t) == crc && le32(t + 4) == static_cast<std::uint32_t>(length);
}

// The library's functions the reader calls, from the library opened when
// an archive is first met (the same for every thread: a function-local
// static is made once).
struct ArchiveLibrary {
  bool loaded = false;
  decltype(&::archive_read_new) archive_read_new = nullptr;
  decltype(&::archive_read_free) archive_read_free = nullptr;
  decltype(&::archive_read_support_format_zip) archive_read_support_format_zip = nullptr;
  decltype(&::archive_read_support_format_7zip) archive_read_support_format_7zip = nullptr;
  decltype(&::archive_read_support_format_lha) archive_read_support_format_lha = nullptr;
  decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip = nullptr;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar = nullptr;
  decltype(&::archive_read_support_format_raw) archive_read_support_format_raw = nullptr;
  decltype(&::archive_read_open_memory) archive_read_open_memory = nullptr;
  decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
  decltype(&::archive_read_data) archive_read_data = nullptr;
  decltype(&::archive_error_string) archive_error_string = nullptr;
  decltype(&::archive_format) archive_format = nullptr;
  decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
  decltype(&::archive_entry_pathname) archive_entry_pathname = nullptr;
};

// `function` set to `symbol` of `library`; false when it holds none. The
// address is copied, as a function pointer can only be from the loader's
// object pointer.
template <typename Function>
bool take(void* library, const char* symbol, Function& function) {
  void* address = sharedLibrarySymbol(library, symbol);
  static_assert(sizeof address == sizeof function, "a function's address fits an object pointer");
  if (address == nullptr) return false;
  std::memcpy(&function, &address, sizeof function);
  return true;
}

// The library, loaded; nullptr when it cannot be (not installed, or not
// the one this build was made against).
const ArchiveLibrary* archiveLibrary() {
  static const ArchiveLibrary library = [] {
    ArchiveLibrary l;
    void* handle = openSharedLibrary(VORINDAL_LIBARCHIVE_SONAME);
    l.loaded = handle != nullptr && take(handle, "archive_read_new", l.archive_read_new) &&
               take(handle, "archive_read_free", l.archive_read_free) &&
               take(handle, "archive_read_support_format_zip", l.archive_read_support_format_zip) &&
               take(handle, "archive_read_support_format_7zip", l.archive_read_support_format_7zip) &&
               take(handle, "archive_read_support_format_lha", l.archive_read_support_format_lha) &&
               take(handle, "archive_read_support_filter_gzip", l.archive_read_support_filter_gzip) &&
               take(handle, "archive_read_support_format_tar", l.archive_read_support_format_tar) &&
               take(handle, "archive_read_support_format_raw", l.archive_read_support_format_raw) &&
               take(handle, "archive_read_open_memory", l.archive_read_open_memory) &&
               take(handle, "archive_read_next_header", l.archive_read_next_header) &&
               take(handle, "archive_read_data", l.archive_read_data) &&
               take(handle, "archive_error_string", l.archive_error_string) &&
               take(handle, "archive_format", l.archive_format) &&
               take(handle, "archive_entry_filetype", l.archive_entry_filetype) &&
               take(handle, "archive_entry_pathname", l.archive_entry_pathname);
    return l;
  }();
  return library.loaded ? &library : nullptr;
}

class ArchiveReader {
 public:
  ArchiveReader(const ArchiveLibrary& library, ArchiveKind kind)
      : library_(library), archive_(library.archive_read_new()) {
    if (archive_ == nullptr) return;
    switch (kind) {
      case ArchiveKind::kZip: library.archive_read_support_format_zip(archive_); break;
      case ArchiveKind::kSevenZip: library.archive_read_support_format_7zip(archive_); break;
      case ArchiveKind::kLzh: library.archive_read_support_format_lha(archive_); break;
      case ArchiveKind::kGzip:
        // A tar inside is its members; anything else is the one member.
        library.archive_read_support_filter_gzip(archive_);
        library.archive_read_support_format_tar(archive_);
        library.archive_read_support_format_raw(archive_);
        break;
      case ArchiveKind::kNone: break;
    }
  }
  ~ArchiveReader() {
    if (archive_ != nullptr) library_.archive_read_free(archive_);
  }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  struct archive* get() const {
    return archive_;
  }

 private:
  const ArchiveLibrary& library_;
  struct archive* archive_;
};

// The library's words for what went wrong, kept to plain ASCII.
std::string libraryReason(const ArchiveLibrary& library, struct archive* archive) {
  const char* text = archive != nullptr ? library.archive_error_string(archive) : nullptr;
  std::string reason;
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c)
    reason.push_back(*c >= 0x20 && *c < 0x7f ? *c : '?');
  return reason.empty() ? "it cannot be unpacked" : reason;
}

}  // namespace

bool archivesCanBeRead() { return true; }

bool readArchive(const ImageInput& input, ArchiveContents& contents, std::string& failure) {
  contents = ArchiveContents{};
  const ArchiveKind kind = archiveKindOf(input);
  const std::string damaged = std::string("damaged ") + archiveKindName(kind) + " archive: ";
  if (kind == ArchiveKind::kNone) {
    failure = "not an archive";
    return false;
  }
  const ArchiveLibrary* loaded = archiveLibrary();
  if (loaded == nullptr) {
    failure = std::string("the archive library (") + VORINDAL_LIBARCHIVE_SONAME + ") cannot be loaded";
    return false;
  }
  const ArchiveLibrary& library = *loaded;
  ArchiveReader reader(library, kind);
  struct archive* archive = reader.get();
  if (archive == nullptr) {
    failure = "not enough memory to unpack the archive";
    return false;
  }
  // The bytes the input holds: an archive longer than the bound is read as
  // far as a pipe would be.
  if (library.archive_read_open_memory(archive, input.data(), input.heldSize()) != ARCHIVE_OK) {
    failure = damaged + libraryReason(library, archive);
    return false;
  }
  std::size_t held = 0;
  try {
    for (;;) {
      struct archive_entry* entry = nullptr;
      const int next = library.archive_read_next_header(archive, &entry);
      if (next == ARCHIVE_EOF) break;
      if (next < ARCHIVE_WARN) {
        failure = damaged + libraryReason(library, archive);
        contents = ArchiveContents{};
        return false;
      }
      if (library.archive_entry_filetype(entry) != AE_IFREG) continue;
      if (contents.members.size() == kMaxArchiveMembers || held == kMaxArchiveBytes) {
        contents.cutShort = true;
        break;
      }
      ArchiveMember member;
      const char* name = library.archive_entry_pathname(entry);
      const bool raw = kind == ArchiveKind::kGzip && library.archive_format(archive) == ARCHIVE_FORMAT_RAW;
      member.name = raw ? gzipName(input) : std::string(name != nullptr ? name : "");
      std::uint32_t crc = 0;
      std::uint64_t length = 0;
      // Read in pieces, never past the bound: a member's stated size may lie.
      std::uint8_t piece[64 * 1024];
      for (;;) {
        const la_ssize_t got = library.archive_read_data(archive, piece, sizeof piece);
        if (got < 0) {
          failure = damaged + libraryReason(library, archive);
          contents = ArchiveContents{};
          return false;
        }
        if (got == 0) break;
        if (raw) {
          crc = crc32Over(crc, piece, static_cast<std::size_t>(got));
          length += static_cast<std::uint64_t>(got);
        }
        const std::size_t take = std::min(static_cast<std::size_t>(got), kMaxArchiveBytes - held);
        member.bytes.insert(member.bytes.end(), piece, piece + take);
        held += take;
        if (take < static_cast<std::size_t>(got)) {
          contents.cutShort = true;
          break;
        }
      }
      if (raw && !contents.cutShort && !gzipTrailerHolds(input, crc, length)) {
        failure = damaged + "its CRC-32 or length does not match its data";
        contents = ArchiveContents{};
        return false;
      }
      contents.members.push_back(std::move(member));
      if (contents.cutShort) break;
    }
  } catch (const std::bad_alloc&) {
    contents = ArchiveContents{};
    failure = "not enough memory to unpack the archive";
    return false;
  }
  contents.kind = kind;
  return true;
}

#endif
