#include "d88_image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "d88_builder.h"
#include "opened_image_test_fixture.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::SectorRecord;
using fixture::sectorRecord;

using fixture::OpenImage;

TEST(ReadLe, DecodesLittleEndianWhateverTheTopBit) {
  const std::uint8_t bytes[] = {0xFE, 0xFF, 0xFF, 0x80};
  EXPECT_EQ(readLe16(bytes), 0xFFFEu);
  EXPECT_EQ(readLe32(bytes), 0x80FFFFFEu);
}

TEST(DiskScan, CountsTheDisksItCanStepTo) {
  const Bytes disk = fixture::toolDisk(4).build();
  const Bytes emptyDisk = DiskBuilder().build();  // header only, size 688
  struct Case {
    const char* what;
    Bytes image;
    int expectedCount;
  } cases[] = {
      {"empty file", {}, 0},
      {"shorter than a header", Bytes(kDiskHeaderSize - 1, 0), 0},
      {"one disk whose size equals the file", disk, 1},
      {"a header and nothing else", emptyDisk, 1},
      {"second disk cut inside its header", fixture::concat({disk, Bytes(emptyDisk.begin(), emptyDisk.end() - 1)}), 1},
      {"three disks", fixture::concat({disk, emptyDisk, disk}), 3},
      {"65 disks, 64 counted", fixture::concat(std::vector<Bytes>(65, emptyDisk)), 64},
      {"size 0 counts once", fixture::concat({DiskBuilder().sizeField(0).build(), disk}), 1},
      {"size below a header counts once", fixture::concat({DiskBuilder().sizeField(687).build(), disk}), 1},
      {"size 0xFFFFFFFF steps past the end", fixture::concat({DiskBuilder().sizeField(0xFFFFFFFFu).build(), disk}), 1},
      {"size 0x80000000 steps past the end", fixture::concat({DiskBuilder().sizeField(0x80000000u).build(), disk}), 1},
  };
  for (const auto& c : cases) {
    OpenImage open(c.image);
    EXPECT_TRUE(open.opened) << c.what;
    EXPECT_EQ(open.image.diskCount(), c.expectedCount) << c.what;
  }
}

TEST(DiskScan, FindsEachDiskAtTheSumOfTheSizesBeforeIt) {
  const Bytes first = DiskBuilder().name("FIRST").build();
  const Bytes second = fixture::toolDisk(2).name("SECOND").build();
  const Bytes third = DiskBuilder().name("THIRD").mediaType(0x20).build();
  OpenImage open(fixture::concat({first, second, third}));
  ASSERT_EQ(open.image.diskCount(), 3);
  const char* names[] = {"FIRST", "SECOND", "THIRD"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(open.image.selectDisk(i));
    EXPECT_STREQ(open.image.diskName(), names[i]);
  }
  EXPECT_EQ(open.image.mediaType(), 0x20);
  // Disk 1's sectors are read relative to disk 1's own start.
  ASSERT_TRUE(open.image.selectDisk(1));
  std::uint8_t buffer[1024];
  EXPECT_EQ(open.image.readSector(1, 0, 1, 5, 3, buffer, 1024), 1024);
  EXPECT_EQ(Bytes(buffer, buffer + 1024), fixture::sectorPattern(1, 5, 1024));
}

TEST(Open, RefusesWhatCannotBeReadAsAFile) {
  fixture::ScratchDir dir;
  D88Image image;
  EXPECT_FALSE(image.open(dir.file("missing.d88").c_str()));
  EXPECT_FALSE(image.open(dir.path().c_str()));  // a directory opens but cannot be read
  EXPECT_EQ(image.diskCount(), 0);
  EXPECT_FALSE(image.selectDisk(0));  // no file held
}

constexpr char kOpenDescriptors[] = "/proc/self/fd";

int openDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kOpenDescriptors)) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(Open, ReplacesAnOpenFileRatherThanLeakingIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program holds files as handles, which no directory lists";
#endif
  if (!std::filesystem::is_directory(kOpenDescriptors))
    GTEST_SKIP() << "no " << kOpenDescriptors << " to count open files";
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("a.d88"), DiskBuilder().name("A").build());
  fixture::writeFile(dir.file("b.d88"), fixture::concat({DiskBuilder().name("B").build(), DiskBuilder().build()}));
  D88Image image;
  ASSERT_TRUE(image.open(dir.file("a.d88").c_str()));
  const int before = openDescriptors();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(image.open(dir.file(i % 2 ? "a.d88" : "b.d88").c_str()));
  EXPECT_EQ(openDescriptors(), before);
  ASSERT_TRUE(image.open(dir.file("b.d88").c_str()));
  EXPECT_EQ(image.diskCount(), 2);
  ASSERT_TRUE(image.selectDisk(0));
  EXPECT_STREQ(image.diskName(), "B");
}

TEST(Selection, StateAfterConstructionSelectionFailureAndClose) {
  D88Image fresh;
  EXPECT_EQ(fresh.diskCount(), 0);
  EXPECT_EQ(fresh.mediaType(), -1);
  EXPECT_STREQ(fresh.diskName(), "");
  std::uint8_t buffer[256] = {};
  EXPECT_EQ(fresh.readSector(0, 0, 0, 1, 1, buffer, 256), 0);
  EXPECT_FALSE(fresh.selectDisk(0));

  OpenImage open(fixture::toolDisk(2).name("0123456789ABCDEF").mediaType(0x10).build());
  D88Image& image = open.image;
  EXPECT_STREQ(image.diskName(), "0123456789ABCDEF");  // all 16 characters, terminated
  EXPECT_EQ(image.mediaType(), 0x10);

  // Failure clears the selection: nothing reads until a disk is selected.
  EXPECT_FALSE(image.selectDisk(1));
  EXPECT_EQ(image.mediaType(), -1);
  EXPECT_STREQ(image.diskName(), "");
  EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 0);
  EXPECT_FALSE(image.selectDisk(-1));
  ASSERT_TRUE(image.selectDisk(0));
  EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 256);

  // Closing drops the file and the media type; name and tables stay, and
  // after opening again they are used until the next selection.
  EXPECT_TRUE(image.open(nullptr));
  EXPECT_EQ(image.diskCount(), 0);
  EXPECT_EQ(image.mediaType(), -1);
  EXPECT_STREQ(image.diskName(), "0123456789ABCDEF");
  EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 0);
  EXPECT_FALSE(image.selectDisk(0));
  ASSERT_TRUE(image.open(open.path().c_str()));
  EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 256);
}

TEST(Selection, NameStopsAtTheFirstZeroByte) {
  Bytes bytes = DiskBuilder().name("AB").build();
  bytes[3] = 'Z';  // after the terminator: not part of the name
  OpenImage open(bytes);
  EXPECT_STREQ(open.image.diskName(), "AB");
}

// One track of three sectors under a disk whose size field can be moved.
DiskBuilder smallDisk() {
  DiskBuilder disk;
  disk.addSector(0, sectorRecord(0, 0, 1, 1, fixture::sectorPattern(0, 1, 256)))
      .addSector(0, sectorRecord(0, 0, 2, 1, fixture::sectorPattern(0, 2, 256)))
      .addSector(0, sectorRecord(0, 0, 3, 1, fixture::sectorPattern(0, 3, 256)));
  return disk;
}

TEST(ReadSector, FindsOnlyUsableTracksAndExactIds) {
  const std::uint32_t realSize = static_cast<std::uint32_t>(smallDisk().build().size());
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    int track, c, h, r, n, maxLength;
    Bytes expected;
  } cases[] = {
      {"whole sector", nullptr, 0, 0, 0, 2, 1, 256, fixture::sectorPattern(0, 2, 256)},
      {"maxLength below the data", nullptr, 0, 0, 0, 2, 1, 10, fixture::sectorPattern(0, 2, 10)},
      {"maxLength 0", nullptr, 0, 0, 0, 2, 1, 0, {}},
      {"negative maxLength", nullptr, 0, 0, 0, 2, 1, -1, {}},
      {"wrong N", nullptr, 0, 0, 0, 2, 0, 256, {}},
      {"wrong C", nullptr, 0, 1, 0, 2, 1, 256, {}},
      {"wrong H", nullptr, 0, 0, 1, 2, 1, 256, {}},
      {"R beyond a byte does not wrap", nullptr, 0, 0, 0, 258, 1, 256, {}},
      {"negative C does not match 0xFF", [](DiskBuilder& d) { d.sector(0, 2).c = 0xFF; }, 0, -1, 0, 2, 1, 256, {}},
      {"C 255 matches 0xFF", [](DiskBuilder& d) { d.sector(0, 2).c = 0xFF; }, 0, 255, 0, 2, 1, 256,
       fixture::sectorPattern(0, 2, 256)},
      {"other track", nullptr, 1, 0, 0, 2, 1, 256, {}},
      {"track -1", nullptr, -1, 0, 0, 2, 1, 256, {}},
      {"track 164", nullptr, kTrackCount, 0, 0, 2, 1, 256, {}},
      {"entry 0", [](DiskBuilder& d) { d.trackEntry(0, 0); }, 0, 0, 0, 1, 1, 256, {}},
      {"entry one past the size", [](DiskBuilder& d) { d.sizeField(kDiskHeaderSize - 1); }, 0, 0, 0, 1, 1, 256, {}},
      {"entry at the size is read", [](DiskBuilder& d) { d.sizeField(kDiskHeaderSize); }, 0, 0, 0, 1, 1, 256,
       fixture::sectorPattern(0, 1, 256)},
      {"size field smaller than the data behind it", [realSize](DiskBuilder& d) { d.sizeField(realSize - 1); }, 0, 0, 0,
       3, 1, 256, fixture::sectorPattern(0, 3, 256)},
      {"entry 0x7FFFFFFF past the size",
       [](DiskBuilder& d) { d.trackEntry(0, 0x7FFFFFFFu).sizeField(0x7FFFFFFEu); },
       0,
       0,
       0,
       1,
       1,
       256,
       {}},
      {"entry 0x80000000 past the size",
       [](DiskBuilder& d) { d.trackEntry(0, 0x80000000u).sizeField(0x7FFFFFFFu); },
       0,
       0,
       0,
       1,
       1,
       256,
       {}},
      {"entry 0xFFFFFFFF past the size",
       [](DiskBuilder& d) { d.trackEntry(0, 0xFFFFFFFFu).sizeField(0x80000000u); },
       0,
       0,
       0,
       1,
       1,
       256,
       {}},
      {"entry 0xFFFFFFFF within size 0xFFFFFFFF is beyond the file",
       [](DiskBuilder& d) { d.trackEntry(0, 0xFFFFFFFFu).sizeField(0xFFFFFFFFu); },
       0,
       0,
       0,
       1,
       1,
       256,
       {}},
      {"entry 0x80000000 within size 0xFFFFFFFF is beyond the file",
       [](DiskBuilder& d) { d.trackEntry(0, 0x80000000u).sizeField(0xFFFFFFFFu); },
       0,
       0,
       0,
       1,
       1,
       256,
       {}},
      {"count 0 ends the search even on a match",
       [](DiskBuilder& d) { d.sector(0, 1).sectorCount = 0; },
       0,
       0,
       0,
       1,
       1,
       256,
       {}},
      {"count 0 hides what follows", [](DiskBuilder& d) { d.sector(0, 2).sectorCount = 0; }, 0, 0, 0, 3, 1, 256, {}},
      {"search stops after count headers",
       [](DiskBuilder& d) {
         for (auto& s : d.track(0)) s.sectorCount = 2;
       },
       0,
       0,
       0,
       3,
       1,
       256,
       {}},
      {"counts that disagree stop where the later one says",
       [](DiskBuilder& d) {
         d.sector(0, 2).sectorCount = 1;  // index 1 already past count 1
       },
       0,
       0,
       0,
       3,
       1,
       256,
       {}},
      {"large count in a later header does not extend the walk",
       [](DiskBuilder& d) {
         d.sector(0, 1).sectorCount = 1;
         d.sector(0, 2).sectorCount = 9;
       },
       0,
       0,
       0,
       2,
       1,
       256,
       {}},
      {"first of two equal IDs wins", [](DiskBuilder& d) { d.sector(0, 3).r = 2; }, 0, 0, 0, 2, 1, 256,
       fixture::sectorPattern(0, 2, 256)},
      {"data size below nominal delivers the data size", [](DiskBuilder& d) { d.sector(0, 2).data.resize(100); }, 0, 0,
       0, 2, 1, 256, fixture::sectorPattern(0, 2, 100)},
      {"data size above nominal delivers up to it",
       [](DiskBuilder& d) { d.sector(0, 2).data = fixture::sectorPattern(0, 2, 300); }, 0, 0, 0, 2, 1, 300,
       fixture::sectorPattern(0, 2, 300)},
      {"data size, not N, finds the next header", [](DiskBuilder& d) { d.sector(0, 1).data.resize(7); }, 0, 0, 0, 3, 1,
       256, fixture::sectorPattern(0, 3, 256)},
  };
  for (const auto& c : cases) {
    DiskBuilder disk = smallDisk();
    if (c.change) c.change(disk);
    OpenImage open(disk.build());
    std::uint8_t buffer[400];
    std::memset(buffer, 0xEE, sizeof buffer);
    const int got = open.image.readSector(c.track, c.c, c.h, c.r, c.n, buffer, c.maxLength);
    EXPECT_EQ(got, static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(Bytes(buffer, buffer + c.expected.size()), c.expected) << c.what;
    for (std::size_t i = c.expected.size(); i < sizeof buffer; ++i) {
      ASSERT_EQ(buffer[i], 0xEE) << c.what << ": byte " << i << " written beyond what was delivered";
    }
  }
}

TEST(ReadSector, AFileCutShortDeliversOnlyWhatIsThere) {
  const Bytes whole = smallDisk().build();
  const std::size_t secondData = kDiskHeaderSize + 2 * kSectorHeaderSize + 256;
  struct Case {
    const char* what;
    std::size_t length;
    int r;
    Bytes expected;
  } cases[] = {
      {"inside the data", secondData + 40, 2, fixture::sectorPattern(0, 2, 40)},
      {"right after the header", secondData, 2, {}},
      {"inside the header", secondData - 3, 2, {}},
      {"inside an earlier header", kDiskHeaderSize + 5, 2, {}},
      {"sector before the cut is whole", secondData - 3, 1, fixture::sectorPattern(0, 1, 256)},
  };
  for (const auto& c : cases) {
    OpenImage open(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
    std::uint8_t buffer[256];
    std::memset(buffer, 0xEE, sizeof buffer);
    const int got = open.image.readSector(0, 0, 0, c.r, 1, buffer, 256);
    EXPECT_EQ(got, static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(Bytes(buffer, buffer + c.expected.size()), c.expected) << c.what;
    if (c.expected.size() < sizeof buffer) { EXPECT_EQ(buffer[c.expected.size()], 0xEE) << c.what; }
  }
}

TEST(ReadSector, ReadsInAnyOrderAcrossTheWholeDisk) {
  // Backwards and forwards over a full disk, so that reads far from the last
  // one, near it and inside the same track all come out right.
  OpenImage open(fixture::toolDisk(80).build());
  std::uint8_t buffer[1024];
  for (int track = 79; track >= 1; track -= 3) {
    for (int r : {5, 1, 3}) {
      ASSERT_EQ(open.image.readSector(track, track / 2, track % 2, r, 3, buffer, 1024), 1024);
      ASSERT_EQ(Bytes(buffer, buffer + 1024), fixture::sectorPattern(track, r, 1024)) << track << "/" << r;
    }
  }
}

// Of a file of many disks, reading one disk reads that disk and each other
// disk's header, not the other disks: the first disk of 64 costs about what
// a file of that disk alone costs, and every byte read is the file's.
TEST(ReadSector, OneDiskOfManyIsReadWithoutTheOthers) {
  const Bytes disk = fixture::toolDisk(80).build();
  Bytes file;
  for (int k = 0; k < kMaxDisks; ++k) file.insert(file.end(), disk.begin(), disk.end());
  std::uint64_t delivered = 0;
  const ImageInput::PositionedRead source = [&](std::uint64_t offset, std::uint8_t* destination, std::size_t length,
                                                bool& failed) -> std::size_t {
    failed = false;
    if (offset >= file.size()) return 0;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, file.size() - offset));
    std::memcpy(destination, file.data() + offset, take);
    delivered += take;
    return take;
  };
  ImageInput input;
  ASSERT_TRUE(input.openPositioned(file.size(), source, FileIdentity{}));
  D88Image image;
  ASSERT_TRUE(image.openInput(std::move(input)));
  ASSERT_EQ(image.diskCount(), kMaxDisks);
  EXPECT_EQ(image.chainEnd(), file.size());
  for (const int chosen : {0, 40}) {
    SCOPED_TRACE(chosen);
    const std::uint64_t before = delivered;
    ASSERT_TRUE(image.selectDisk(chosen));
    std::uint8_t buffer[1024];
    for (int track = 1; track < 80; ++track) {
      for (int r = 1; r <= 5; ++r) {
        ASSERT_EQ(image.readSector(track, track / 2, track % 2, r, 3, buffer, 1024), 1024);
        ASSERT_EQ(Bytes(buffer, buffer + 1024), fixture::sectorPattern(track, r, 1024)) << track << "/" << r;
      }
    }
    // The disk, and the blocks about its ends: well under two disks.
    EXPECT_LE(delivered - before, disk.size() + (64u << 10));
  }
  EXPECT_LE(delivered, 3 * disk.size() + kMaxDisks * std::uint64_t{8192});
}

// The three bytes a dump records about each sector come with its record,
// exactly as stored; the reads do not change with them.
TEST(SectorHeaders, CarryDensityDeletedMarkAndStatus) {
  DiskBuilder disk = fixture::toolDisk(4);
  const std::uint8_t values[][3] = {
      {0x00, 0x00, 0x00}, {0x40, 0x00, 0xB0}, {0x01, 0x10, 0x10}, {0x00, 0x00, 0xA0}, {0xFF, 0xFF, 0xFF}};
  for (int r = 1; r <= 5; ++r) {
    SectorRecord& record = disk.sector(1, r);
    record.density = values[r - 1][0];
    record.deleted = values[r - 1][1];
    record.status = values[r - 1][2];
  }
  OpenImage open(disk.build());
  D88Image::SectorInfo records[8];
  const D88Image::TrackWalk walk = open.image.listSectorHeaders(1, records, 8);
  ASSERT_EQ(walk.sectors, 5);
  for (int r = 1; r <= 5; ++r) {
    EXPECT_EQ(records[r - 1].density, values[r - 1][0]) << r;
    EXPECT_EQ(records[r - 1].deleted, values[r - 1][1]) << r;
    EXPECT_EQ(records[r - 1].status, values[r - 1][2]) << r;
    std::uint8_t buffer[1024];
    EXPECT_EQ(open.image.readSector(1, 0, 1, r, 3, buffer, 1024), 1024) << r;
    EXPECT_EQ(Bytes(buffer, buffer + 1024), fixture::sectorPattern(1, r, 1024)) << r;
  }
}

TEST(SectorStatuses, NameTheCodesAndTellReadErrors) {
  struct Case {
    std::uint8_t code;
    const char* words;  // nullptr: no name
    bool readError;
  } cases[] = {{0x00, "normal", false},        {0x10, "deleted data", false},   {0xA0, "ID CRC error", true},
               {0xB0, "data CRC error", true}, {0xE0, "no address mark", true}, {0xF0, "no data mark", true},
               {0x12, nullptr, false},         {0xFF, nullptr, false}};
  for (const auto& c : cases) {
    const SectorStatus* status = findSectorStatus(c.code);
    if (c.words == nullptr) {
      EXPECT_EQ(status, nullptr) << int{c.code};
    } else {
      ASSERT_NE(status, nullptr) << int{c.code};
      EXPECT_STREQ(status->words, c.words);
    }
    EXPECT_EQ(statusReportsReadError(c.code), c.readError) << int{c.code};
  }
}

TEST(FileSize, IsTheLengthOfWhatWasOpened) {
  const Bytes bytes = fixture::toolDisk(4).build();
  OpenImage open(fixture::concat({bytes, Bytes(77, 0)}));
  EXPECT_EQ(open.image.fileSize(), bytes.size() + 77);
  EXPECT_FALSE(open.image.spooled());
  // Asking moves the stream; reads afterwards are still right.
  std::uint8_t buffer[256];
  EXPECT_EQ(open.image.readSector(0, 0, 0, 1, 1, buffer, 256), 256);
  EXPECT_EQ(Bytes(buffer, buffer + 256), fixture::toolDisk(4).sector(0, 1).data);
  open.image.open(nullptr);
  EXPECT_EQ(open.image.fileSize(), 0u);
}

// The door tells a D88 by where the chain of size fields ends: at the end of
// the file for disks that fill it, elsewhere for anything else.
TEST(DiskScan, TheChainEndsWhereTheSizeFieldsLead) {
  const Bytes disk = fixture::toolDisk(4).build();
  const Bytes emptyDisk = DiskBuilder().build();
  struct Case {
    const char* what;
    Bytes image;
    std::uint64_t chainEnd;
  } cases[] = {
      {"empty file", {}, 0},
      {"one disk", disk, disk.size()},
      {"two disks", fixture::concat({disk, emptyDisk}), disk.size() + emptyDisk.size()},
      {"bytes after the disks", fixture::concat({disk, Bytes(100, 0)}), disk.size()},
      {"the last disk cut short", Bytes(disk.begin(), disk.end() - 1), disk.size()},
      {"a size below a header stops at that disk", fixture::concat({disk, DiskBuilder().sizeField(10).build()}),
       disk.size()},
      {"64 disks fill the file", fixture::concat(std::vector<Bytes>(64, emptyDisk)), 64 * emptyDisk.size()},
  };
  for (const auto& c : cases) {
    OpenImage open(c.image);
    EXPECT_EQ(open.image.chainEnd(), c.chainEnd) << c.what;
  }
  D88Image closed;
  EXPECT_EQ(closed.chainEnd(), 0u);
}

// Bytes in memory are read as a spooled pipe is; readBytes gives the raw
// bytes of whatever is open, from the window or past it.
TEST(Memory, BytesInMemoryReadAsTheSameFile) {
  const Bytes bytes = fixture::concat({fixture::toolDisk(6).build(), DiskBuilder().name("B").build()});
  OpenImage file(bytes);
  D88Image memory;
  ASSERT_TRUE(memory.openMemory(bytes));
  EXPECT_TRUE(memory.spooled());
  EXPECT_EQ(memory.fileSize(), bytes.size());
  EXPECT_EQ(memory.diskCount(), 2);
  EXPECT_EQ(memory.chainEnd(), bytes.size());
  ASSERT_TRUE(memory.selectDisk(0));
  std::uint8_t buffer[1024];
  for (int track : {5, 1, 3}) {
    ASSERT_EQ(memory.readSector(track, track / 2, track % 2, 4, 3, buffer, 1024), 1024);
    EXPECT_EQ(Bytes(buffer, buffer + 1024), fixture::sectorPattern(track, 4, 1024)) << track;
  }
  struct Read {
    std::uint64_t offset;
    std::size_t length, delivered;
  } reads[] = {{0, 512, 512},
               {100, 20000, 20000},
               {bytes.size() - 10, 100, 10},
               {bytes.size(), 10, 0},
               {std::uint64_t{1} << 40, 10, 0},
               {7, 0, 0}};
  for (D88Image* image : {&file.image, &memory}) {
    for (const Read& read : reads) {
      Bytes got(read.length + 1, 0xEE);
      ASSERT_EQ(image->readBytes(read.offset, got.data(), read.length), read.delivered) << read.offset;
      const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(read.offset, bytes.size()));
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(read.delivered), from));
      EXPECT_EQ(got[read.delivered], 0xEE) << "a byte past what was delivered";
    }
  }
  memory.open(nullptr);
  EXPECT_EQ(memory.readBytes(0, buffer, 10), 0u);
  EXPECT_EQ(memory.diskCount(), 0);
}

#if !defined(_WIN32)
// A FIFO cannot be positioned: the reader takes it whole once, and then
// reads from it in any order exactly as from the file.
TEST(Spool, AFifoIsReadOnceAndServedLikeAFile) {
  fixture::ScratchDir dir;
  const Bytes bytes = fixture::concat({fixture::toolDisk(6).build(), DiskBuilder().name("B").build()});
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::FILE* out = std::fopen(fifo.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  });
  D88Image image;
  const bool opened = image.open(fifo.c_str());
  writer.join();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(image.spooled());
  EXPECT_EQ(image.fileSize(), bytes.size());
  EXPECT_EQ(image.diskCount(), 2);
  ASSERT_TRUE(image.selectDisk(0));
  std::uint8_t buffer[1024];
  for (int track : {5, 1, 3}) {
    for (int r : {5, 1}) {
      ASSERT_EQ(image.readSector(track, track / 2, track % 2, r, 3, buffer, 1024), 1024);
      EXPECT_EQ(Bytes(buffer, buffer + 1024), fixture::sectorPattern(track, r, 1024)) << track << "/" << r;
    }
  }
  ASSERT_TRUE(image.selectDisk(1));
  EXPECT_STREQ(image.diskName(), "B");
  image.open(nullptr);
  EXPECT_FALSE(image.spooled());
  EXPECT_EQ(image.readSector(1, 0, 1, 1, 3, buffer, 1024), 0);
}

// The spool keeps kMaxSpoolSize bytes and says whether the input went on:
// exactly that many is all of it, one byte more is not.
TEST(Spool, TellsWhenItsBoundCutTheInputShort) {
  const Bytes disk = fixture::toolDisk(4).build();
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    fixture::ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool written = false;
    std::thread writer([&] {
      std::FILE* out = std::fopen(fifo.c_str(), "wb");
      if (out == nullptr) return;
      // The disk, then zeros up to the bound and `extra` bytes beyond it.
      bool ok = std::fwrite(disk.data(), 1, disk.size(), out) == disk.size();
      const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
      for (std::size_t left = kMaxSpoolSize + extra - disk.size(); ok && left > 0;) {
        const std::size_t piece = std::min(left, zeros.size());
        ok = std::fwrite(zeros.data(), 1, piece, out) == piece;
        left -= piece;
      }
      // The reader takes one byte beyond the bound to tell, and so every
      // byte written here.
      written = ok;
      std::fclose(out);
    });
    D88Image image;
    const bool opened = image.open(fifo.c_str());
    writer.join();
    ASSERT_TRUE(written) << "the FIFO could not be written";
    ASSERT_TRUE(opened);
    EXPECT_TRUE(image.spooled());
    EXPECT_EQ(image.fileSize(), kMaxSpoolSize) << extra;
    EXPECT_EQ(image.spoolTruncated(), extra > 0) << extra;
    EXPECT_FALSE(image.identity().known);
    ASSERT_TRUE(image.selectDisk(0));
    std::uint8_t buffer[1024];
    EXPECT_EQ(image.readSector(1, 0, 1, 1, 3, buffer, 1024), 1024);
    EXPECT_EQ(Bytes(buffer, buffer + 1024), fixture::sectorPattern(1, 1, 1024));
  }
}
#endif

// Whether a D88 whose size field does not reach the file's end still reads
// as a D88: its header fields as byte edits on a tool disk with one byte
// after it. A media byte D88 documents (2D, 2DD, 2HD, 1D, 1DD), a size
// that covers a header, and no more than half the track entries past the
// disk's end.
TEST(HeaderSense, ADiskThatIsNotTheWholeFileIsJudgedByItsHeader) {
  Bytes padded = fixture::toolDisk().build();
  padded.push_back(0);
  auto putLe32 = [](Bytes& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  // The first `count` of the 164 entries pointed past the disk's end.
  auto pastTheEnd = [&](int count) {
    return [&putLe32, count](Bytes& b) {
      for (int track = 0; track < count; ++track) putLe32(b, 0x20 + 4 * static_cast<std::size_t>(track), 0x7FFFFFFF);
    };
  };
  auto media = [](std::uint8_t value) { return [value](Bytes& b) { b[0x1B] = value; }; };
  struct Row {
    const char* what;
    std::function<void(Bytes&)> change;
    bool sense;
  };
  const Row rows[] = {
      {"as built", [](Bytes&) {}, true},
      {"media 2DD", media(0x10), true},
      {"media 2HD", media(0x20), true},
      {"media 1D", media(0x30), true},
      {"media 1DD", media(0x40), true},
      {"media 0x41", media(0x41), false},
      {"a size short of a header", [&](Bytes& b) { putLe32(b, 0x1C, 0x2AF); }, false},
      {"82 of 164 entries past the end", pastTheEnd(82), true},
      {"83 of 164 entries past the end", pastTheEnd(83), false},
  };
  for (const Row& row : rows) {
    Bytes bytes = padded;
    row.change(bytes);
    D88Image image;
    ASSERT_TRUE(image.openMemory(bytes)) << row.what;
    EXPECT_EQ(image.headerMakesSense(), row.sense) << row.what;
  }
}

// The one rule of a plausible D88 header, as byte edits on the tool
// disk's header. Where the reader, the door (against a raw 2D dump of the
// same length) and d88convert asked it apart, they answered apart: an
// entry at the disk's very end is an empty track there (the reader reads
// it, d88convert writes it; the door took the header for a sector dump's);
// an entry inside a 160-entry table or past the size field leaves the
// header readable (plausible) but not whole; any media byte is read, but
// only a known one is plausible.
TEST(HeaderSense, OneRuleSaysWhatAPlausibleD88HeaderIs) {
  const Bytes tool = fixture::toolDisk().build();
  const auto size = static_cast<std::uint32_t>(tool.size());
  struct Row {
    const char* what;
    std::function<void(Bytes&)> change;
    bool plausible, whole;
    int firstOutside;
    int entries;
  };
  auto entry = [](int track, std::uint32_t value) {
    return [track, value](Bytes& b) {
      for (int i = 0; i < 4; ++i)
        b[0x20 + 4 * static_cast<std::size_t>(track) + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(value >> (8 * i));
    };
  };
  auto sizeField = [](std::uint32_t value) {
    return [value](Bytes& b) {
      for (int i = 0; i < 4; ++i) b[0x1C + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
  };
  const Row rows[] = {
      {"as built", [](Bytes&) {}, true, true, -1, 164},
      {"an empty track at the disk's end", entry(81, size), true, true, -1, 164},
      {"a track one byte past the disk's end", entry(81, size + 1), true, false, 81, 164},
      {"a track inside a 160-entry table", entry(81, 0x29F), true, false, 81, 164},
      {"a track right after a 160-entry table", entry(81, 0x2A0), true, true, -1, 160},
      {"entry 160 past the end, after a 160-entry table",
       [&](Bytes& b) {
         entry(0, 0x2A0)(b);
         entry(160, 0xFFFFFFFF)(b);
       },
       true, true, -1, 160},
      {"a media byte no D88 writer uses", [](Bytes& b) { b[0x1B] = 0x31; }, false, false, -1, 164},
      {"no track at all",
       [&](Bytes& b) {
         for (int track = 0; track < 164; ++track) entry(track, 0)(b);
       },
       true, false, -1, 164},
      {"a size no D88 disk has", sizeField(std::uint32_t{1} << 25), true, false, -1, 164},
      {"a size short of a header", sizeField(0x2AF), false, false, 0, 164},
  };
  for (const Row& row : rows) {
    Bytes bytes = tool;
    row.change(bytes);
    std::uint32_t table[kTrackCount];
    for (int track = 0; track < kTrackCount; ++track) table[track] = readLe32(bytes.data() + 0x20 + 4 * track);
    const D88HeaderCheck check = checkD88Header(readLe32(bytes.data() + 0x1C), bytes[0x1B], table);
    EXPECT_EQ(check.plausible(), row.plausible) << row.what;
    EXPECT_EQ(check.whole(), row.whole) << row.what;
    EXPECT_EQ(check.firstOutside, row.firstOutside) << row.what;
    EXPECT_EQ(check.entries, row.entries) << row.what;
  }
}

}  // namespace

namespace {

// Two tracks laid out on demand: track 0 holds sector 0/0/1/1, track 1
// sector 0/1/1/1, each filled with its own track number.
class TwoTracks : public TrackSource {
 public:
  DecodedTrack decodeTrack(int track) override {
    DecodedTrack decoded;
    if (track > 1) return decoded;
    ++decoded_;
    DecodedSector sector;
    sector.h = static_cast<std::uint8_t>(track);
    sector.r = 1;
    sector.n = 1;
    sector.data.assign(256, static_cast<std::uint8_t>(track));
    decoded.sectors.push_back(sector);
    return decoded;
  }
  int tracksDecoded() const override { return decoded_; }

 private:
  int decoded_ = 0;
};

// An image moved into another reads there exactly as it read before: its
// file, disks, selection and sector range, or its track source and the
// tracks laid out so far; the one it left is closed.
TEST(Move, TakesOverEverythingAndLeavesTheOtherClosed) {
  fixture::ScratchDir dir;
  const std::string path = dir.file("image.d88");
  fixture::writeFile(path, fixture::concat({DiskBuilder().name("FIRST").build(),
                                            fixture::toolDisk(6).name("SECOND").mediaType(kMedia2DD).build()}));
  D88Image from;
  ASSERT_TRUE(from.open(path.c_str()));
  ASSERT_TRUE(from.selectDisk(1));
  from.setSectorRange(2, 3);
  Bytes before(3072);
  ASSERT_EQ(from.readSectors(2, 1, 0, 2, 3, before.data(), 3072), 3072);

  D88Image to;
  ASSERT_TRUE(to.open(path.c_str()));  // what it held is closed
  to = std::move(from);
  EXPECT_EQ(to.diskCount(), 2);
  EXPECT_EQ(to.diskOffset(1), static_cast<std::uint64_t>(kDiskHeaderSize));
  EXPECT_STREQ(to.diskName(), "SECOND");
  EXPECT_EQ(to.mediaType(), kMedia2DD);
  EXPECT_EQ(to.fileSize(), std::filesystem::file_size(path));
  Bytes after(3072);
  // 2/1/0/2 and 2/1/0/3, then 3/1/1/2 of the next head: the range came along.
  ASSERT_EQ(to.readSectors(2, 1, 0, 2, 3, after.data(), 3072), 3072);
  EXPECT_EQ(after, before);

  std::uint8_t sector[256];
  EXPECT_EQ(from.diskCount(), 0);
  EXPECT_EQ(from.mediaType(), -1);
  EXPECT_EQ(from.fileSize(), 0u);
  EXPECT_EQ(from.readSector(0, 0, 0, 1, 1, sector, 256), 0);
  EXPECT_FALSE(from.selectDisk(0));

  // A disk handed over a track at a time brings its source and its tracks.
  D88Image sourced;
  ASSERT_TRUE(sourced.openMemory(Bytes(16)));
  ASSERT_TRUE(sourced.useTrackSource(std::make_unique<TwoTracks>(), "SOURCED", kMedia2D));
  ASSERT_TRUE(sourced.selectDisk(0));
  ASSERT_EQ(sourced.readSector(0, 0, 0, 1, 1, sector, 256), 256);
  to = std::move(sourced);
  ASSERT_NE(to.trackSource(), nullptr);
  EXPECT_EQ(sourced.trackSource(), nullptr);
  EXPECT_STREQ(to.diskName(), "SOURCED");
  ASSERT_EQ(to.readSector(0, 0, 0, 1, 1, sector, 256), 256);
  EXPECT_EQ(sector[0], 0);
  EXPECT_EQ(to.trackSource()->tracksDecoded(), 1);  // track 0 was not laid out again
  ASSERT_EQ(to.readSector(1, 0, 1, 1, 1, sector, 256), 256);
  EXPECT_EQ(sector[0], 1);
  EXPECT_EQ(to.trackSource()->tracksDecoded(), 2);
}

}  // namespace
