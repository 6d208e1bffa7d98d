// End-to-end: the built d88info on fixture images, exact output compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::SectorRecord;

const std::string kProgram = D88INFO_PATH;

// The report on fixture::compactToolDisk(), typed out and checked by hand:
// tracks follow the 688-byte header, 272 bytes of track 0, then 5,200 bytes
// (5 x (16 + 1,024)) per track.
const std::string kCompactReport =
    "image: \"disk.d88\"\n"
    "file size: 37360\n"
    "disks: 1\n"
    "disk 0 at offset 0 (0x0)\n"
    "  name: \"VORINDAL TEN\"\n"
    "  media: 0x00 (2D)\n"
    "  size field: 37360, matches the file\n"
    "  boot sector: carries the signature\n"
    "  track 0 at +0x2b0: 1 sector, C0 H0 R1 N1\n"
    "  track 2 at +0x3c0: 5 sectors, C1 H0 R1-5 N3\n"
    "  track 23 at +0x1810: 5 sectors, C11 H1 R1-5 N3\n"
    "  track 24 at +0x2c60: 5 sectors, C12 H0 R1-5 N3\n"
    "  track 25 at +0x40b0: 5 sectors, C12 H1 R1-5 N3\n"
    "  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3\n"
    "  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3\n"
    "  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3\n"
    "check of disk 0 as vorindal-cut reads it\n"
    "  boot sector: track 0 0/0/1/1: 256 bytes, signature found\n"
    "  INIT: 512 bytes from track 2 1/0/1/3: whole\n"
    "    track 2 1/0/1/3: present\n"
    "  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole\n"
    "    track 34 17/0/3/3: present\n"
    "    track 34 17/0/4/3: present\n"
    "    track 34 17/0/5/3: present\n"
    "    track 35 17/1/1/3: present\n"
    "  MUS00: 2048 bytes from track 23 11/1/2/3: whole\n"
    "    track 23 11/1/2/3: present\n"
    "    track 23 11/1/3/3: present\n"
    "  MUS01: 2048 bytes from track 23 11/1/4/3: whole\n"
    "    track 23 11/1/4/3: present\n"
    "    track 23 11/1/5/3: present\n"
    "  MUS02: 2048 bytes from track 24 12/0/1/3: whole\n"
    "    track 24 12/0/1/3: present\n"
    "    track 24 12/0/2/3: present\n"
    "  MUS03: 2048 bytes from track 24 12/0/3/3: whole\n"
    "    track 24 12/0/3/3: present\n"
    "    track 24 12/0/4/3: present\n"
    "  MUS04: 2048 bytes from track 24 12/0/5/3: whole\n"
    "    track 24 12/0/5/3: present\n"
    "    track 25 12/1/1/3: present\n"
    "  MUS05: 2048 bytes from track 25 12/1/2/3: whole\n"
    "    track 25 12/1/2/3: present\n"
    "    track 25 12/1/3/3: present\n"
    "  MUS06: 2048 bytes from track 25 12/1/4/3: whole\n"
    "    track 25 12/1/4/3: present\n"
    "    track 25 12/1/5/3: present\n"
    "  MUS07: 2048 bytes from track 26 13/0/1/3: whole\n"
    "    track 26 13/0/1/3: present\n"
    "    track 26 13/0/2/3: present\n"
    "result: 10 of 10 blocks whole; vorindal-cut would exit with status 0\n";

// Each {line, replacement} swaps one whole line (replacement may hold
// several lines, or none); a line that is not there fails the test.
std::string edited(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [line, replacement] : edits) {
    const std::string whole = line + "\n";
    const auto at = text.find(whole);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no line \"" << line << "\" to replace";
      continue;
    }
    text.replace(at, whole.size(), replacement);
  }
  return text;
}

// The check part of a report on a disk that holds none of the plan's
// sectors, written out from the cutting table.
std::string nothingToCut(const std::string& bootLine) {
  struct Block {
    const char* name;
    int length, track, c, h, r;
  };
  const Block blocks[] = {{"INIT", 512, 2, 1, 0, 1},     {"OPMDRV", 4096, 34, 17, 0, 3}, {"MUS00", 2048, 23, 11, 1, 2},
                          {"MUS01", 2048, 23, 11, 1, 4}, {"MUS02", 2048, 24, 12, 0, 1},  {"MUS03", 2048, 24, 12, 0, 3},
                          {"MUS04", 2048, 24, 12, 0, 5}, {"MUS05", 2048, 25, 12, 1, 2},  {"MUS06", 2048, 25, 12, 1, 4},
                          {"MUS07", 2048, 26, 13, 0, 1}};
  std::string text = "check of disk 0 as vorindal-cut reads it\n  boot sector: track 0 0/0/1/1: " + bootLine + "\n";
  for (const auto& b : blocks) {
    const auto id = [](int track, int c, int h, int r) {
      return "track " + std::to_string(track) + " " + std::to_string(c) + "/" + std::to_string(h) + "/" +
             std::to_string(r) + "/3";
    };
    text += "  " + std::string(b.name) + ": " + std::to_string(b.length) + " bytes from " + id(b.track, b.c, b.h, b.r) +
            ": not cut\n";
    int track = b.track, c = b.c, h = b.h, r = b.r;
    for (int done = 0; done < b.length; done += 1024) {
      text += "    " + id(track, c, h, r) + ": missing\n";
      if (r == 5) {
        ++track;
        r = 1;
        if (h == 0) {
          h = 1;
        } else {
          h = 0;
          ++c;
        }
      } else {
        ++r;
      }
    }
  }
  return text + "result: not recognised; vorindal-cut would cut nothing and exit with status 0\n";
}

SectorRecord record(int c, int h, int r, int n, std::size_t size) {
  return fixture::sectorRecord(c, h, r, n, fixture::sectorPattern(c, r, size));
}

fixture::RunResult runOn(const Bytes& image) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), image);
  return fixture::runProgram(kProgram, {"d88info", "disk.d88"}, dir.path());
}

TEST(D88Info, ReportsTheToolDiskAndEachKindOfDamage) {
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    std::vector<std::pair<std::string, std::string>> edits;
  } cases[] = {
      {"the whole disk", [] { return fixture::compactToolDisk().build(); }, {}},
      {"a missing and a short sector in the plan",
       [] {
         DiskBuilder disk = fixture::compactToolDisk();
         disk.removeSector(34, 3);
         disk.sector(23, 3).data.resize(1000);
         return disk.build();
       },
       {
           // 1,040 bytes fewer in track 34 and 24 fewer in track 23.
           {"file size: 37360", "file size: 36296\n"},
           {"  size field: 37360, matches the file", "  size field: 36296, matches the file\n"},
           {"  track 23 at +0x1810: 5 sectors, C11 H1 R1-5 N3",
            "  track 23 at +0x1810: 5 sectors: 11/1/1/3 11/1/2/3 11/1/3/3(1000) 11/1/4/3 11/1/5/3\n"
            "  warning: track 23: record 2 (11/1/3/3) holds 1000 data bytes, not 1024\n"},
           {"  track 24 at +0x2c60: 5 sectors, C12 H0 R1-5 N3", "  track 24 at +0x2c48: 5 sectors, C12 H0 R1-5 N3\n"},
           {"  track 25 at +0x40b0: 5 sectors, C12 H1 R1-5 N3", "  track 25 at +0x4098: 5 sectors, C12 H1 R1-5 N3\n"},
           {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3", "  track 26 at +0x54e8: 5 sectors, C13 H0 R1-5 N3\n"},
           {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3",
            "  track 34 at +0x6938: 4 sectors: 17/0/1/3 17/0/2/3 17/0/4/3 17/0/5/3\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3", "  track 35 at +0x7978: 5 sectors, C17 H1 R1-5 N3\n"},
           {"  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole", "  OPMDRV: 4096 bytes from track 34 17/0/3/3: not cut\n"},
           {"    track 34 17/0/3/3: present", "    track 34 17/0/3/3: missing\n"},
           {"  MUS00: 2048 bytes from track 23 11/1/2/3: whole",
            "  MUS00: 2048 bytes from track 23 11/1/2/3: partial, 1024 of 2048 bytes\n"},
           {"    track 23 11/1/3/3: present", "    track 23 11/1/3/3: short: holds 1000 of 1024 bytes\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 8 of 10 blocks whole; vorindal-cut would exit with status 2\n"},
       }},
      {"cut off inside the data of track 25, sector 3",
       [] {
         Bytes bytes = fixture::compactToolDisk().build();
         bytes.resize(0x40b0 + 2 * 1040 + 16 + 100);
         return bytes;
       },
       {
           {"file size: 37360", "file size: 18756\n"},
           {"  size field: 37360, matches the file",
            "  size field: 37360, but the file ends 18604 bytes before the end of this disk\n"},
           {"  track 25 at +0x40b0: 5 sectors, C12 H1 R1-5 N3",
            "  track 25 at +0x40b0: 3 sectors: 12/1/1/3 12/1/2/3 12/1/3/3\n"
            "  warning: track 25: the file ends before record 3\n"
            "  warning: track 25: the file ends inside the data of record 2 (12/1/3/3)\n"},
           {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3",
            "  track 26 at +0x5500: 0 sectors\n  warning: track 26: the file ends before record 0\n"},
           {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3",
            "  track 34 at +0x6950: 0 sectors\n  warning: track 34: the file ends before record 0\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
            "  track 35 at +0x7da0: 0 sectors\n  warning: track 35: the file ends before record 0\n"},
           {"  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole", "  OPMDRV: 4096 bytes from track 34 17/0/3/3: not cut\n"},
           {"    track 34 17/0/3/3: present", "    track 34 17/0/3/3: missing\n"},
           {"    track 34 17/0/4/3: present", "    track 34 17/0/4/3: missing\n"},
           {"    track 34 17/0/5/3: present", "    track 34 17/0/5/3: missing\n"},
           {"    track 35 17/1/1/3: present", "    track 35 17/1/1/3: missing\n"},
           {"  MUS05: 2048 bytes from track 25 12/1/2/3: whole",
            "  MUS05: 2048 bytes from track 25 12/1/2/3: partial, 1024 of 2048 bytes\n"},
           {"    track 25 12/1/3/3: present", "    track 25 12/1/3/3: short: the file ends after 100 of 1024 bytes\n"},
           {"  MUS06: 2048 bytes from track 25 12/1/4/3: whole", "  MUS06: 2048 bytes from track 25 12/1/4/3: not cut\n"},
           {"    track 25 12/1/4/3: present", "    track 25 12/1/4/3: missing\n"},
           {"    track 25 12/1/5/3: present", "    track 25 12/1/5/3: missing\n"},
           {"  MUS07: 2048 bytes from track 26 13/0/1/3: whole", "  MUS07: 2048 bytes from track 26 13/0/1/3: not cut\n"},
           {"    track 26 13/0/1/3: present", "    track 26 13/0/1/3: missing\n"},
           {"    track 26 13/0/2/3: present", "    track 26 13/0/2/3: missing\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 6 of 10 blocks whole; vorindal-cut would exit with status 2\n"},
       }},
      {"cut off inside a header after the last sector the plan needs",
       [] {
         Bytes bytes = fixture::compactToolDisk().build();
         bytes.resize(0x7da0 + 1040 + 5);
         return bytes;
       },
       {
           {"file size: 37360", "file size: 33205\n"},
           {"  size field: 37360, matches the file",
            "  size field: 37360, but the file ends 4155 bytes before the end of this disk\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
            "  track 35 at +0x7da0: 1 sector: 17/1/1/3\n"
            "  warning: track 35: the file ends inside the header of record 1\n"},
       }},
      {"what the dump records: read errors, other statuses, deleted marks, densities",
       [] {
         DiskBuilder disk = fixture::compactToolDisk();
         disk.sector(23, 1).status = 0xA0;  // a sector no block needs
         disk.sector(23, 5).status = 0xE0;
         disk.sector(24, 1).status = 0xF0;
         disk.sector(24, 2).status = 0x12;
         disk.sector(24, 3).deleted = 0x10;
         disk.sector(24, 4).density = 0x40;
         disk.sector(24, 5).density = 0x01;
         disk.sector(24, 5).status = 0x10;
         // Short, and marked: the bytes it gives still count as damaged.
         disk.sector(25, 3).data.resize(1000);
         disk.sector(25, 3).status = 0xB0;
         for (auto& record : disk.track(26)) record.density = 0x40;
         disk.sector(34, 4).status = 0xB0;
         return disk.build();
       },
       {
           // 24 bytes fewer in track 25.
           {"file size: 37360", "file size: 37336\n"},
           {"  size field: 37360, matches the file", "  size field: 37336, matches the file\n"},
           {"  track 23 at +0x1810: 5 sectors, C11 H1 R1-5 N3",
            "  track 23 at +0x1810: 5 sectors: 11/1/1/3 [ID CRC error] 11/1/2/3 11/1/3/3 11/1/4/3 11/1/5/3 [no address "
            "mark]\n"
            "  warning: track 23: record 0 (11/1/1/3) has status 0xa0, ID CRC error: its data is what the drive "
            "returned\n"
            "  warning: track 23: record 4 (11/1/5/3) has status 0xe0, no address mark: its data is what the drive "
            "returned\n"},
           {"  track 24 at +0x2c60: 5 sectors, C12 H0 R1-5 N3",
            "  track 24 at +0x2c60: 5 sectors: 12/0/1/3 [no data mark] 12/0/2/3 [status 0x12] 12/0/3/3 [deleted] "
            "12/0/4/3 [FM] 12/0/5/3 [deleted data] [HD]\n"
            "  warning: track 24: record 0 (12/0/1/3) has status 0xf0, no data mark: its data is what the drive "
            "returned\n"},
           {"  track 25 at +0x40b0: 5 sectors, C12 H1 R1-5 N3",
            "  track 25 at +0x40b0: 5 sectors: 12/1/1/3 12/1/2/3 12/1/3/3(1000) [data CRC error] 12/1/4/3 12/1/5/3\n"
            "  warning: track 25: record 2 (12/1/3/3) holds 1000 data bytes, not 1024\n"
            "  warning: track 25: record 2 (12/1/3/3) has status 0xb0, data CRC error: its data is what the drive "
            "returned\n"},
           {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3", "  track 26 at +0x54e8: 5 sectors, C13 H0 R1-5 N3 [FM]\n"},
           {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3",
            "  track 34 at +0x6938: 5 sectors: 17/0/1/3 17/0/2/3 17/0/3/3 17/0/4/3 [data CRC error] 17/0/5/3\n"
            "  warning: track 34: record 3 (17/0/4/3) has status 0xb0, data CRC error: its data is what the drive "
            "returned\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3", "  track 35 at +0x7d88: 5 sectors, C17 H1 R1-5 N3\n"},
           {"  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole",
            "  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole, read error recorded\n"},
           {"    track 34 17/0/4/3: present", "    track 34 17/0/4/3: present, read error recorded (data CRC error)\n"},
           {"  MUS01: 2048 bytes from track 23 11/1/4/3: whole",
            "  MUS01: 2048 bytes from track 23 11/1/4/3: whole, read error recorded\n"},
           {"    track 23 11/1/5/3: present", "    track 23 11/1/5/3: present, read error recorded (no address mark)\n"},
           {"  MUS02: 2048 bytes from track 24 12/0/1/3: whole",
            "  MUS02: 2048 bytes from track 24 12/0/1/3: whole, read error recorded\n"},
           {"    track 24 12/0/1/3: present", "    track 24 12/0/1/3: present, read error recorded (no data mark)\n"},
           {"  MUS05: 2048 bytes from track 25 12/1/2/3: whole",
            "  MUS05: 2048 bytes from track 25 12/1/2/3: partial, 1024 of 2048 bytes, read error recorded\n"},
           {"    track 25 12/1/3/3: present",
            "    track 25 12/1/3/3: short: holds 1000 of 1024 bytes, read error recorded (data CRC error)\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 9 of 10 blocks whole, 4 with a read error recorded; vorindal-cut would exit with status 2\n"},
       }},
      {"duplicate IDs and an entry past the disk size",
       [] {
         DiskBuilder disk = fixture::compactToolDisk();
         SectorRecord copy = disk.sector(24, 3);
         copy.data.assign(1024, 0);
         auto& track = disk.track(24);
         track.insert(track.begin() + 1, copy);
         track.push_back(copy);
         disk.trackEntry(40, 0x80000000u);
         return disk.build();
       },
       {
           {"file size: 37360", "file size: 39440\n"},
           {"  size field: 37360, matches the file", "  size field: 39440, matches the file\n"},
           {"  track 24 at +0x2c60: 5 sectors, C12 H0 R1-5 N3",
            "  track 24 at +0x2c60: 7 sectors: 12/0/1/3 12/0/3/3 12/0/2/3 12/0/3/3 12/0/4/3 12/0/5/3 12/0/3/3\n"
            "  warning: track 24: ID 12/0/3/3 appears 3 times; the reader uses the first, record 1\n"},
           {"  track 25 at +0x40b0: 5 sectors, C12 H1 R1-5 N3", "  track 25 at +0x48d0: 5 sectors, C12 H1 R1-5 N3\n"},
           {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3", "  track 26 at +0x5d20: 5 sectors, C13 H0 R1-5 N3\n"},
           {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3",
            "  track 34 at +0x7170: 5 sectors, C17 H0 R1-5 N3\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
            "  track 35 at +0x85c0: 5 sectors, C17 H1 R1-5 N3\n"
            "  warning: track 40: entry 0x80000000 is past the disk size; the track is not read\n"},
       }},
  };
  for (const auto& c : cases) {
    const fixture::RunResult result = runOn(c.image());
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_EQ(result.out, edited(kCompactReport, c.edits)) << c.what;
  }
}

TEST(D88Info, WarnsAboutCountsThatDisagreeAndSeveralDisks) {
  DiskBuilder first;
  first.name("ONE").mediaType(0x10);
  first.addSector(0, record(0, 0, 1, 1, 256)).addSector(0, record(0, 0, 2, 1, 256)).addSector(0, record(0, 0, 3, 1, 256));
  first.addSector(0, record(0, 0, 4, 1, 256));
  first.sector(0, 2).sectorCount = 9;
  first.sector(0, 3).sectorCount = 1;  // the walk ends here, before record 3
  first.addSector(1, record(0, 1, 1, 1, 256)).addSector(1, record(0, 1, 2, 1, 256));
  first.sector(1, 2).sectorCount = 0;
  DiskBuilder second;
  second.name(std::string("A\"B\\\x82\xA0\x01", 7)).mediaType(0x20);
  DiskBuilder third;
  third.name("0123456789ABCDEF").mediaType(0x33).sizeField(1000);
  const Bytes firstBytes = first.build();
  const Bytes image = fixture::concat({firstBytes, second.build(), third.build()});

  const std::size_t secondAt = firstBytes.size();
  const std::size_t thirdAt = secondAt + 688;
  const fixture::RunResult result = runOn(image);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "image: \"disk.d88\"\n"
            "file size: " + std::to_string(image.size()) + "\n"
            "disks: 3\n"
            "disk 0 at offset 0 (0x0)\n"
            "  name: \"ONE\"\n"
            "  media: 0x10 (2DD)\n"
            "  size field: " + std::to_string(firstBytes.size()) + ", the next disk follows\n"
            "  boot sector: does not carry the signature\n"
            "  track 0 at +0x2b0: 3 sectors: 0/0/1/1 0/0/2/1 0/0/3/1\n"
            "  warning: track 0: sector counts disagree: record 0 says 4, record 1 says 9\n"
            "  track 1 at +0x6f0: 1 sector: 0/1/1/1\n"
            "  warning: track 1: record 1 has sector count 0; the walk ends there\n"
            "disk 1 at offset " + std::to_string(secondAt) + " (0x910)\n"
            "  name: \"A\\\"B\\\\\\x82\\xa0\\x01\"\n"
            "  media: 0x20 (2HD)\n"
            "  size field: 688, the next disk follows\n"
            "  boot sector: missing\n"
            "disk 2 at offset " + std::to_string(thirdAt) + " (0xbc0)\n"
            "  name: \"0123456789ABCDEF\"\n"
            "  media: 0x33\n"
            "  size field: 1000, but the file ends 312 bytes before the end of this disk\n"
            "  boot sector: missing\n" +
            nothingToCut("256 bytes, signature not found"));
  EXPECT_EQ(secondAt, 0x910u);
}

TEST(D88Info, CountsWarningsBeyondTheFirstEightOfAKind) {
  DiskBuilder disk;
  for (int r = 1; r <= 10; ++r) {
    for (int copy = 0; copy < 2; ++copy) {
      disk.addSector(0, record(0, 0, r, 1, 0));
      disk.track(0).back().status = 0xB0;
    }
  }
  std::string list;
  for (int r = 1; r <= 10; ++r) {
    const std::string id = " 0/0/" + std::to_string(r) + "/1(0) [data CRC error]";
    list += id + id;
  }
  // Each record's warnings together, each kind counted on its own.
  std::string perRecord;
  for (int i = 0; i < 8; ++i) {
    const std::string record = "  warning: track 0: record " + std::to_string(i) + " (0/0/" + std::to_string(i / 2 + 1) + "/1)";
    perRecord += record + " holds 0 data bytes, not 256\n" + record +
                 " has status 0xb0, data CRC error: its data is what the drive returned\n";
  }
  std::string duplicates;
  for (int r = 1; r <= 8; ++r) {
    duplicates += "  warning: track 0: ID 0/0/" + std::to_string(r) +
                  "/1 appears 2 times; the reader uses the first, record " + std::to_string(2 * (r - 1)) + "\n";
  }
  const fixture::RunResult result = runOn(disk.build());
  EXPECT_EQ(result.out, "image: \"disk.d88\"\n"
                        "file size: 1008\n"
                        "disks: 1\n"
                        "disk 0 at offset 0 (0x0)\n"
                        "  name: \"\"\n"
                        "  media: 0x00 (2D)\n"
                        "  size field: 1008, matches the file\n"
                        "  boot sector: does not carry the signature\n"
                        "  track 0 at +0x2b0: 20 sectors:" + list + "\n" + perRecord +
                        "  warning: track 0: 12 more records hold other than their nominal data size\n"
                        "  warning: track 0: 12 more records have a read-error status\n" + duplicates +
                        "  warning: track 0: 2 more IDs appear more than once\n" +
                        nothingToCut("0 bytes, signature not found"));
}

// Header-only disks (no tracks): the report is just their disk lines, so
// each row shows one way the size fields and the file disagree.
TEST(D88Info, SaysWhatLiesBehindTheLastDisk) {
  const auto diskLines = [](int index, std::size_t offset, const std::string& sizeLine) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%zx", offset);
    return "disk " + std::to_string(index) + " at offset " + std::to_string(offset) + " (" + hex +
           ")\n  name: \"\"\n  media: 0x00 (2D)\n  size field: " + sizeLine + "\n  boot sector: missing\n";
  };
  const Bytes header = DiskBuilder().build();
  struct Case {
    const char* what;
    Bytes image;
    int disks;
    std::string lastSizeLine;
  } cases[] = {
      {"a partial header follows", fixture::concat({header, Bytes(100, 0)}), 1,
       "688, and 100 bytes that hold no disk follow"},
      {"a size of 0 ends the scan", fixture::concat({DiskBuilder().sizeField(0).build()}), 1,
       "0, and 688 bytes that hold no disk follow (a size below the header's own ends the scan)"},
      {"a 65th disk is not counted", fixture::concat(std::vector<Bytes>(65, header)), 64,
       "688, and 688 bytes that hold no disk follow (the reader counts at most 64 disks)"},
  };
  for (const auto& c : cases) {
    std::string expected =
        "image: \"disk.d88\"\nfile size: " + std::to_string(c.image.size()) + "\ndisks: " + std::to_string(c.disks) + "\n";
    for (int i = 0; i < c.disks; ++i) {
      const bool last = i + 1 == c.disks;
      expected += diskLines(i, static_cast<std::size_t>(i) * 688, last ? c.lastSizeLine : "688, the next disk follows");
    }
    const fixture::RunResult result = runOn(c.image);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.out, expected + nothingToCut("missing")) << c.what;
  }
}

TEST(D88Info, CommandLine) {
  fixture::ScratchDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  const std::string usage =
      "Usage: d88info IMAGE\n"
      "Shows the disks, tracks and sectors of a D88 image, what looks wrong in it,\n"
      "which disk vorindal-cut would cut, and whether it would cut each block.\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string out, err;
    int status;
  } cases[] = {
      {"-h", {"d88info", "-h"}, usage, "", 0},
      {"--help", {"d88info", "--help"}, usage, "", 0},
      {"--version", {"d88info", "--version"}, "d88info " VORINDAL_VERSION "\n", "", 0},
      {"no argument", {"d88info"}, "", usage, 1},
      {"two arguments", {"d88info", "a", "b"}, "", usage, 1},
      {"unknown option", {"d88info", "-x"}, "", usage, 1},
      {"missing file", {"d88info", "missing.d88"}, "", "d88info: cannot read missing.d88\n", 1},
      {"a directory", {"d88info", "folder"}, "", "d88info: cannot read folder\n", 1},
  };
  for (const auto& c : cases) {
    const fixture::RunResult result = fixture::runProgram(kProgram, c.arguments, dir.path());
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
  }
}

TEST(D88Info, AnEmptyFileHoldsNoDisk) {
  const fixture::RunResult result = runOn({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "image: \"disk.d88\"\nfile size: 0\ndisks: 0\n"
            "result: no disk; vorindal-cut would cut nothing and exit with status 0\n");
}

}  // namespace
