// The one input every reader reads: held whole once opened, or not opened
// at all; what cannot be positioned spooled, bounded and said.
#include "image_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "archive_members.h"
#include "d88_builder.h"
#include "program_run.h"

namespace {

using fixture::Bytes;

Bytes numbered(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

// A source of `file`'s bytes by positioned reads, as a file is read, whose
// reads fail from `failFrom` on (with errno `error`) and that delivers at
// most `step` bytes a call.
struct Source {
  const Bytes* file;
  std::uint64_t failFrom;
  int error;
  std::size_t step;
  int calls = 0;
  std::size_t operator()(std::uint64_t offset, std::uint8_t* destination, std::size_t length, bool& failed) {
    ++calls;
    failed = false;
    if (offset + length > failFrom) {
      failed = true;
      errno = error;
      return 0;
    }
    if (offset >= file->size()) return 0;
    const std::size_t take = std::min({length, step, file->size() - static_cast<std::size_t>(offset)});
    std::memcpy(destination, file->data() + offset, take);
    return take;
  }
};

TEST(ImageInput, IsHeldWholeOrNotAtAll) {
  const Bytes file = numbered(100000);
  constexpr std::uint64_t kNever = UINT64_MAX;
  struct Case {
    const char* what;
    std::uint64_t claimedSize;  // what the look at the file said
    std::uint64_t failFrom;
    int error;
    std::size_t step;
    bool opened;
    int expectedErrno;
    std::size_t heldSize;
  } cases[] = {
      {"read in one call", 100000, kNever, 0, 100000, true, 0, 100000},
      {"read in many short calls", 100000, kNever, 0, 4096, true, 0, 100000},
      {"an I/O error in the middle", 100000, 50000, EIO, 4096, false, EIO, 0},
      {"an I/O error at the last byte", 100000, 99999, EIO, 4096, false, EIO, 0},
      {"an I/O error at the first byte", 100000, 0, EIO, 4096, false, EIO, 0},
      {"an error that leaves no errno", 100000, 50000, 0, 4096, false, EIO, 0},
      {"a file that shrank since it was looked at", 120000, kNever, 0, 4096, true, 0, 100000},
      {"an empty file", 0, kNever, 0, 4096, true, 0, 0},
  };
  for (const auto& c : cases) {
    for (const auto reading : {ImageInput::Reading::kAsAsked, ImageInput::Reading::kWhole}) {
      Source source{&file, c.failFrom, c.error, c.step};
      ImageInput input;
      errno = 0;
      const bool opened = input.openPositioned(c.claimedSize, std::ref(source), FileIdentity{}, false, reading);
      EXPECT_EQ(opened, c.opened) << c.what;
      EXPECT_EQ(input.isOpen(), c.opened) << c.what;
      if (!c.opened) {
        EXPECT_EQ(errno, c.expectedErrno) << c.what;
        EXPECT_EQ(input.size(), 0u) << c.what;
        EXPECT_EQ(input.data(), nullptr) << c.what;
        continue;
      }
      EXPECT_EQ(input.size(), c.heldSize) << c.what;
      ASSERT_EQ(input.heldSize(), c.heldSize) << c.what;
      if (c.heldSize > 0) { EXPECT_EQ(std::memcmp(input.data(), file.data(), c.heldSize), 0) << c.what; }
      // Reads after the open cost the source nothing.
      const int callsAfterOpen = source.calls;
      std::uint8_t bytes[16];
      EXPECT_EQ(input.read(c.heldSize > 10 ? c.heldSize - 10 : 0, bytes, sizeof bytes),
                std::min<std::size_t>(c.heldSize, 10))
          << c.what;
      if (c.heldSize > 0) {
        EXPECT_EQ(input.read(c.heldSize - 1, bytes, sizeof bytes), 1u) << c.what;
        EXPECT_EQ(bytes[0], file[c.heldSize - 1]) << c.what;
      }
      EXPECT_EQ(input.read(c.heldSize, bytes, sizeof bytes), 0u) << c.what;
      EXPECT_EQ(input.read(UINT64_MAX, bytes, sizeof bytes), 0u) << c.what;
      EXPECT_EQ(source.calls, callsAfterOpen) << c.what;
      EXPECT_FALSE(input.spooled()) << c.what;
    }
  }
}

// A large file held whole is read in pieces at once; what it holds is what
// one read after another would have held: a failed read anywhere fails it
// (the open, when it is in the start), and a file that ends sooner than it
// said ends there, whatever the reads past that place would have met.
TEST(ImageInput, ALargeFileReadInPiecesAtOnceIsHeldAsReadInOrder) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const Bytes file = numbered(10 * kMiB + 123);
  constexpr std::uint64_t kNever = UINT64_MAX;
  struct Case {
    const char* what;
    std::size_t endsAt;      // where the file ends when read
    std::uint64_t failFrom;  // reads that reach this place fail
    bool opened;
    std::size_t heldSize;
  } cases[] = {
      {"read whole", file.size(), kNever, true, file.size()},
      {"an I/O error in a later piece", file.size(), 9 * kMiB, false, 0},
      {"an I/O error in the first piece", file.size(), 1000, false, 0},
      {"an I/O error at the last byte", file.size(), file.size() - 1, false, 0},
      {"ends in the middle of the second piece", 6 * kMiB + 5, kNever, true, 6 * kMiB + 5},
      {"ends before the piece whose read would fail", 6 * kMiB + 5, 9 * kMiB, true, 6 * kMiB + 5},
      {"ends where a piece ends", 8 * kMiB, kNever, true, 8 * kMiB},
  };
  for (const auto& c : cases) {
    // No state: called from several threads at once.
    const ImageInput::PositionedRead source = [&](std::uint64_t offset, std::uint8_t* destination, std::size_t length,
                                                  bool& failed) -> std::size_t {
      failed = false;
      if (offset + length > c.failFrom) {
        failed = true;
        errno = EIO;
        return 0;
      }
      if (offset >= c.endsAt) return 0;
      // At most 1 MiB a call, as a file may deliver less than asked.
      const std::size_t take = std::min({length, kMiB, c.endsAt - static_cast<std::size_t>(offset)});
      std::memcpy(destination, file.data() + offset, take);
      return take;
    };
    // Read whole when opened, or opened and then held whole: the same.
    for (const bool atOpen : {true, false}) {
      SCOPED_TRACE(atOpen ? "read whole when opened" : "held whole after");
      ImageInput input;
      errno = 0;
      const bool opened =
          atOpen ? input.openPositioned(file.size(), source, FileIdentity{}, true, ImageInput::Reading::kWhole)
                 : input.openPositioned(file.size(), source, FileIdentity{}, true) && input.holdWhole();
      ASSERT_EQ(opened, c.opened) << c.what;
      EXPECT_EQ(input.isOpen(), c.opened) << c.what;
      if (!opened) {
        EXPECT_EQ(errno, EIO) << c.what;
        EXPECT_EQ(input.data(), nullptr) << c.what;
        continue;
      }
      EXPECT_EQ(input.size(), c.heldSize) << c.what;
      ASSERT_EQ(input.heldSize(), c.heldSize) << c.what;
      EXPECT_EQ(std::memcmp(input.data(), file.data(), c.heldSize), 0) << c.what;
    }
  }
}

// A file longer than what is held is read on past the held bytes when asked,
// one positioned read at a time; a read that fails there is said, not taken
// as the file's end.
TEST(ImageInput, ALongFileIsReadOnPastTheHeldBytes) {
  constexpr std::uint64_t kLength = std::uint64_t{kMaxHeldSize} + 100000;
  constexpr std::uint64_t kFailFrom = std::uint64_t{kMaxHeldSize} + 50000;
  // One value for most of the held bytes, so that holding them costs little;
  // bytes that tell their place near its end and past it.
  constexpr std::uint64_t kPlainUpTo = std::uint64_t{kMaxHeldSize} - 4096;
  const auto byteAt = [](std::uint64_t offset) {
    return offset < kPlainUpTo ? std::uint8_t{0x5A} : static_cast<std::uint8_t>(offset % 251);
  };
  int callsPastHeld = 0;
  const ImageInput::PositionedRead source = [&](std::uint64_t offset, std::uint8_t* destination, std::size_t length,
                                                bool& failed) -> std::size_t {
    failed = false;
    if (offset >= kMaxHeldSize) ++callsPastHeld;
    if (offset >= kFailFrom) {
      failed = true;
      errno = EIO;
      return 0;
    }
    // At most 4096 bytes a call, none past where reads start to fail.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>({length, 4096, kFailFrom - offset}));
    if (offset + take <= kPlainUpTo) {
      std::memset(destination, 0x5A, take);
    } else {
      for (std::size_t i = 0; i < take; ++i) destination[i] = byteAt(offset + i);
    }
    return take;
  };
  ImageInput input;
  ASSERT_TRUE(input.openPositioned(kLength, source, FileIdentity{}));
  ASSERT_TRUE(input.holdWhole());
  EXPECT_EQ(input.size(), kLength);
  EXPECT_FALSE(input.failed());
  ASSERT_EQ(input.heldSize(), kMaxHeldSize);
  EXPECT_EQ(callsPastHeld, 0);
  EXPECT_EQ(input.data()[kMaxHeldSize - 1], byteAt(kMaxHeldSize - 1));

  // In this order on the one input: a failed read stays said.
  struct Case {
    const char* what;
    std::uint64_t offset;
    std::size_t length;
    std::size_t expected;
    bool failedAfter;
  } cases[] = {
      {"across the end of the held bytes", kMaxHeldSize - 8, 16, 16, false},
      {"past the held bytes, in several reads", std::uint64_t{kMaxHeldSize} + 1000, 10000, 10000, false},
      {"up to where reads fail", kFailFrom - 10, 10, 10, false},
      {"into where reads fail", kFailFrom - 10, 20, 10, true},
      {"where reads fail", kFailFrom + 10, 5, 0, true},
      {"past the end", kLength, 5, 0, true},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.length, 0xEE);
    EXPECT_EQ(input.read(c.offset, bytes.data(), bytes.size()), c.expected) << c.what;
    EXPECT_EQ(input.failed(), c.failedAfter) << c.what;
    for (std::size_t i = 0; i < c.expected; ++i) {
      ASSERT_EQ(bytes[i], byteAt(c.offset + i)) << c.what << ", byte " << i;
    }
  }
}

// A source that counts what it delivers, so that a test can tell what was
// read, and fails reads that reach `failFrom`.
struct CountingSource {
  const Bytes* file;
  std::uint64_t failFrom = UINT64_MAX;
  std::uint64_t endsAt = UINT64_MAX;  // the file as it is now, shorter than it was
  int calls = 0;
  std::uint64_t delivered = 0;
  std::size_t operator()(std::uint64_t offset, std::uint8_t* destination, std::size_t length, bool& failed) {
    ++calls;
    failed = false;
    if (offset + length > failFrom) {
      failed = true;
      errno = EIO;
      return 0;
    }
    const std::uint64_t end = std::min<std::uint64_t>(file->size(), endsAt);
    if (offset >= end) return 0;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, end - offset));
    std::memcpy(destination, file->data() + offset, take);
    delivered += take;
    return take;
  }
};

// Opened, a file is read only at its start; each other part is read once,
// when first asked for, and a few blocks about it, not the bytes before it.
TEST(ImageInput, AFileIsReadAsFarAsItIsAsked) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const Bytes file = numbered(10 * kMiB + 123);
  CountingSource source{&file};
  ImageInput input;
  ASSERT_TRUE(input.openPositioned(file.size(), std::ref(source), FileIdentity{}));
  EXPECT_EQ(input.size(), file.size());
  EXPECT_LE(source.delivered, 256u << 10);
  EXPECT_GE(input.heldSize(), 512u);  // what every claim looks at
  EXPECT_EQ(std::memcmp(input.data(), file.data(), input.heldSize()), 0);

  const struct Read {
    const char* what;
    std::uint64_t offset;
    std::size_t length;
  } far[] = {
      {"a header far on", 5 * kMiB + 100, 688},
      {"across a block's end", 7 * kMiB - 10, 20},
      {"the last bytes", file.size() - 5, 5},
      {"the same header again", 5 * kMiB + 100, 688},
  };
  for (const Read& r : far) {
    SCOPED_TRACE(r.what);
    const std::uint64_t before = source.delivered;
    std::vector<std::uint8_t> bytes(r.length);
    ASSERT_EQ(input.read(r.offset, bytes.data(), bytes.size()), r.length);
    EXPECT_EQ(std::memcmp(bytes.data(), file.data() + r.offset, r.length), 0);
    EXPECT_LE(source.delivered - before, 16u << 10);
  }
  // Read in order, each read takes on as much as was read before it, up to
  // 64 KiB: about a call for each 64 KiB, not one per record.
  const int callsBefore = source.calls;
  const std::uint64_t deliveredBefore = source.delivered;
  std::vector<std::uint8_t> record(272);
  for (std::uint64_t at = 2 * kMiB; at < 3 * kMiB; at += record.size()) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(record.size(), 3 * kMiB - at));
    ASSERT_EQ(input.read(at, record.data(), length), length);
    ASSERT_EQ(std::memcmp(record.data(), file.data() + at, length), 0) << at;
  }
  EXPECT_LE(source.calls - callsBefore, 16 + 6);
  EXPECT_LE(source.delivered - deliveredBefore, kMiB + (64u << 10));
  EXPECT_FALSE(input.failed());

  // Held whole, the rest is read: nothing twice but the few bytes of the
  // first looks far from the rest (each read for its caller alone).
  ASSERT_TRUE(input.holdWhole());
  EXPECT_GE(source.delivered, file.size());
  EXPECT_LE(source.delivered - file.size(), 688u + 20u + 5u + 272u);
  ASSERT_EQ(input.heldSize(), file.size());
  EXPECT_EQ(std::memcmp(input.data(), file.data(), file.size()), 0);
  const int callsWhole = source.calls;
  std::uint8_t byte = 0;
  EXPECT_EQ(input.read(9 * kMiB, &byte, 1), 1u);
  EXPECT_EQ(source.calls, callsWhole);
}

// A reader that keeps what it reads: the held start is copied, the rest
// read from the file every time it is asked for and never held; a file
// grown shorter, or a read that fails, gives fewer bytes, and the input
// goes on as it was.
TEST(ImageInput, APartReadForAReaderThatKeepsItIsNotHeld) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const Bytes file = numbered(4 * kMiB);
  CountingSource source{&file};
  ImageInput input;
  ASSERT_TRUE(input.openPositioned(file.size(), std::ref(source), FileIdentity{}, true));
  EXPECT_TRUE(input.readsMayOverlap());
  const std::size_t heldBefore = input.heldSize();
  const struct Read {
    const char* what;
    std::uint64_t offset;
    std::size_t length;
    std::uint64_t endsAt, failFrom;
    std::size_t got;      // bytes delivered
    std::uint64_t fresh;  // of them read from the file
  } reads[] = {
      {"in the held start", 1000, 5000, UINT64_MAX, UINT64_MAX, 5000, 0},
      {"across its end", heldBefore - 10, 30, UINT64_MAX, UINT64_MAX, 30, 20},
      {"far on", 3 * kMiB, kMiB / 2, UINT64_MAX, UINT64_MAX, kMiB / 2, kMiB / 2},
      {"far on again", 3 * kMiB, kMiB / 2, UINT64_MAX, UINT64_MAX, kMiB / 2, kMiB / 2},
      {"past a shorter end", 3 * kMiB, kMiB / 2, 3 * kMiB + 100, UINT64_MAX, 100, 100},
      {"where reads fail", 2 * kMiB, 4096, UINT64_MAX, 2 * kMiB, 0, 0},
      {"past the end it said", 4 * kMiB - 10, 30, UINT64_MAX, UINT64_MAX, 10, 10},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.what);
    source.endsAt = r.endsAt;
    source.failFrom = r.failFrom;
    const std::uint64_t before = source.delivered;
    std::vector<std::uint8_t> bytes(r.length);
    ASSERT_EQ(input.readUnheld(r.offset, bytes.data(), bytes.size()), r.got);
    EXPECT_EQ(std::memcmp(bytes.data(), file.data() + r.offset, r.got), 0);
    EXPECT_EQ(source.delivered - before, r.fresh);
    EXPECT_EQ(input.heldSize(), heldBefore);
  }
  EXPECT_FALSE(input.failed());
  EXPECT_EQ(input.size(), file.size());
}

// Past the start, a read that fails is said and reads as the end there,
// and the input cannot be held whole; a file that has become shorter is as
// long as its reads reach.
TEST(ImageInput, APartReadLaterThatFailsOrIsGoneIsSaid) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const Bytes file = numbered(4 * kMiB);
  {
    CountingSource source{&file, 3 * kMiB};
    ImageInput input;
    ASSERT_TRUE(input.openPositioned(file.size(), std::ref(source), FileIdentity{}));
    std::vector<std::uint8_t> bytes(100, 0xEE);
    EXPECT_EQ(input.read(kMiB, bytes.data(), bytes.size()), bytes.size());
    EXPECT_FALSE(input.failed());
    EXPECT_EQ(input.read(3 * kMiB + 10, bytes.data(), bytes.size()), 0u);
    EXPECT_TRUE(input.failed());
    errno = 0;
    EXPECT_FALSE(input.holdWhole());
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(input.isOpen());
    EXPECT_EQ(input.data(), nullptr);
  }
  {
    CountingSource source{&file};
    ImageInput input;
    ASSERT_TRUE(input.openPositioned(file.size(), std::ref(source), FileIdentity{}));
    source.endsAt = 2 * kMiB + 7;
    std::vector<std::uint8_t> bytes(100, 0xEE);
    EXPECT_EQ(input.read(3 * kMiB, bytes.data(), bytes.size()), 0u);
    EXPECT_EQ(input.read(2 * kMiB, bytes.data(), bytes.size()), 7u);
    EXPECT_EQ(std::memcmp(bytes.data(), file.data() + 2 * kMiB, 7), 0);
    EXPECT_FALSE(input.failed());
    EXPECT_EQ(input.size(), 2 * kMiB + 7);
    ASSERT_TRUE(input.holdWhole());
    ASSERT_EQ(input.heldSize(), 2 * kMiB + 7);
    EXPECT_EQ(std::memcmp(input.data(), file.data(), input.heldSize()), 0);
  }
}

TEST(ImageInput, AFileByPathIsReadOnceWithItsIdentity) {
  fixture::ScratchDir dir;
  const Bytes file = numbered(70000);
  fixture::writeFile(dir.file("image"), file);
  ImageInput input;
  ASSERT_TRUE(input.open(dir.file("image").c_str()));
  EXPECT_EQ(input.size(), file.size());
  ASSERT_EQ(input.heldSize(), file.size());
  EXPECT_EQ(std::memcmp(input.data(), file.data(), file.size()), 0);
  EXPECT_TRUE(input.identity().known);
  EXPECT_FALSE(input.spooled());
  // Moved, the bytes go with it.
  ImageInput moved = std::move(input);
  EXPECT_FALSE(input.isOpen());
  ASSERT_EQ(moved.heldSize(), file.size());
  EXPECT_EQ(std::memcmp(moved.data(), file.data(), file.size()), 0);

  errno = 0;
  EXPECT_FALSE(moved.open(dir.path().c_str()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(moved.isOpen());
  EXPECT_FALSE(moved.open(dir.file("missing").c_str()));
  EXPECT_EQ(errno, ENOENT);
}

#if !defined(_WIN32)
// A character device has no length to read up to, whatever a seek on it
// says: it is spooled, bounded and said, never read a piece at a time.
TEST(ImageInput, ACharacterDeviceIsSpooledWithinTheBound) {
  ImageInput empty;
  ASSERT_TRUE(empty.open("/dev/null"));
  EXPECT_TRUE(empty.spooled());
  EXPECT_FALSE(empty.spoolTruncated());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.identity().known);

  ImageInput endless;
  ASSERT_TRUE(endless.open("/dev/zero"));
  EXPECT_TRUE(endless.spooled());
  EXPECT_TRUE(endless.spoolTruncated());
  EXPECT_EQ(endless.size(), kMaxHeldSize);
  EXPECT_EQ(endless.heldSize(), kMaxHeldSize);
  EXPECT_EQ(endless.data()[kMaxHeldSize - 1], 0);
}
#endif

TEST(ImageInput, MemoryIsHeldAsItIs) {
  const Bytes bytes = numbered(3000);
  ImageInput input;
  FileIdentity identity;
  identity.known = true;
  identity.file = 42;
  ASSERT_TRUE(input.openMemory(bytes, identity));
  EXPECT_TRUE(input.spooled());
  EXPECT_TRUE(sameFile(input.identity(), identity));
  ASSERT_EQ(input.heldSize(), bytes.size());
  EXPECT_EQ(std::memcmp(input.data(), bytes.data(), bytes.size()), 0);
  input.close();
  EXPECT_FALSE(input.isOpen());
  std::uint8_t byte = 0;
  EXPECT_EQ(input.read(0, &byte, 1), 0u);
}

}  // namespace

namespace {

// Archives are told by their first bytes alone (the formats' documented
// signatures), never by a name; near misses are no archive.
TEST(ArchiveKind, ToldByTheSignature) {
  const auto kindOf = [](const std::string& start) {
    std::vector<std::uint8_t> bytes(start.begin(), start.end());
    bytes.resize(64, 0);
    ImageInput input;
    EXPECT_TRUE(input.openMemory(bytes));
    return archiveKindOf(input);
  };
  struct Case {
    const char* what;
    std::string start;
    ArchiveKind kind;
  } cases[] = {
      {"a zip's local header", std::string("PK\x03\x04", 4), ArchiveKind::kZip},
      {"an empty zip's end record", std::string("PK\x05\x06", 4), ArchiveKind::kZip},
      {"a spanned zip's marker", std::string("PK\x07\x08", 4), ArchiveKind::kZip},
      {"PK and something else", std::string("PK\x01\x02", 4), ArchiveKind::kNone},
      {"a gzip, deflate, no flags", std::string("\x1f\x8b\x08\x00", 4), ArchiveKind::kGzip},
      {"a gzip with FNAME", std::string("\x1f\x8b\x08\x08", 4), ArchiveKind::kGzip},
      {"a gzip with a reserved flag", std::string("\x1f\x8b\x08\x20", 4), ArchiveKind::kNone},
      {"a gzip of another method", std::string("\x1f\x8b\x07\x00", 4), ArchiveKind::kNone},
      {"a 7z", std::string("7z\xbc\xaf\x27\x1c", 6), ArchiveKind::kSevenZip},
      {"7z cut short of its signature", std::string("7z\xbc\xaf\x27\x1d", 6), ArchiveKind::kNone},
      {"an LZH, -lh5-", std::string("\x20\x00-lh5-", 7), ArchiveKind::kLzh},
      {"an LZH, stored", std::string("\x20\x00-lh0-", 7), ArchiveKind::kLzh},
      {"an LZH, -lzs-", std::string("\x20\x00-lzs-", 7), ArchiveKind::kLzh},
      {"an LZH, a directory", std::string("\x20\x00-lhd-", 7), ArchiveKind::kLzh},
      {"-lhx- is no method", std::string("\x20\x00-lhx-", 7), ArchiveKind::kNone},
      {"a D88's name", "VORINDAL TEN", ArchiveKind::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(kindOf(c.start), c.kind) << c.what;
  // Too short to be one: an input of the signature alone is no gzip.
  ImageInput shortGzip;
  ASSERT_TRUE(shortGzip.openMemory({0x1f, 0x8b, 0x08, 0x00}));
  EXPECT_EQ(archiveKindOf(shortGzip), ArchiveKind::kNone);
}

}  // namespace
