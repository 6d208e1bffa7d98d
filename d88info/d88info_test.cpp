// End-to-end: the built d88info on fixture images, exact output compared.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <stdexcept>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "d88info.h"
#include "hfe_writer.h"
#include "json_value.h"
#include "program_run.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;
using fixture::SectorRecord;

// The path of the built program, set by the build. runProgram takes it as the file to start, while
// the word "d88info" in the argument lists is the name the program is told it runs under. That is
// why messages begin with "d88info: " in most tests, but with this whole path where a shell starts
// the program.
const std::string kProgram = D88INFO_PATH;

// The report on fixture::compactToolDisk(), typed out and checked by hand:
// tracks follow the 688-byte header, 272 bytes of track 0, then 5,200 bytes
// (5 x (16 + 1,024)) per track.
const std::string kCompactReport =
    "image: \"disk.d88\"\n"
    "format: D88\n"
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
  // Edits apply in order, each to the text the earlier ones left, so a line that an earlier
  // replacement put in could be matched by a later edit.
  for (const auto& [line, replacement] : edits) {
    // The newline ties the match to the end of a line: "...R1-5 N3" is not found where the report
    // goes on with " [FM]".
    const std::string whole = line + "\n";
    const auto at = text.find(whole);
    // The failure is recorded without stopping, so the other edits still apply and the caller's
    // comparison still shows how the whole report differs.
    if (at == std::string::npos) {
      ADD_FAILURE() << "no line \"" << line << "\" to replace";
      continue;
    }
    // The old line goes with its newline, so a replacement must bring its own. An empty one
    // deletes the line, and one with several newlines inserts warnings below a track.
    text.replace(at, whole.size(), replacement);
  }
  return text;
}

// The check part of a report on a disk that holds none of the plan's
// sectors, written out from the cutting table.
std::string nothingToCut(const std::string& bootLine) {
  // One row of the cutting table: a block's name, its length in bytes and its first sector. N is
  // left out because the IDs built from these rows all end in /3.
  struct Block {
    const char* name;
    int length, track, c, h, r;
  };
  // The rows stand in the order the report prints the blocks. In each of them track equals 2 x c +
  // h, for example 2 x 11 + 1 = 23 for MUS00, and the stepping below keeps that true.
  const Block blocks[] = {{"INIT", 512, 2, 1, 0, 1},     {"OPMDRV", 4096, 34, 17, 0, 3}, {"MUS00", 2048, 23, 11, 1, 2},
                          {"MUS01", 2048, 23, 11, 1, 4}, {"MUS02", 2048, 24, 12, 0, 1},  {"MUS03", 2048, 24, 12, 0, 3},
                          {"MUS04", 2048, 24, 12, 0, 5}, {"MUS05", 2048, 25, 12, 1, 2},  {"MUS06", 2048, 25, 12, 1, 4},
                          {"MUS07", 2048, 26, 13, 0, 1}};
  // The heading names disk 0 because callers use this text for images on which no disk carries the
  // signature, and the check then falls back to the first disk.
  std::string text = "check of disk 0 as vorindal-cut reads it\n  boot sector: track 0 0/0/1/1: " + bootLine + "\n";
  for (const auto& b : blocks) {
    // Formats a sector the way the report names it, as in "track 34 17/0/3/3": the track index,
    // then C/H/R/N.
    const auto id = [](int track, int c, int h, int r) {
      return "track " + std::to_string(track) + " " + std::to_string(c) + "/" + std::to_string(h) + "/" +
             std::to_string(r) + "/3";
    };
    text += "  " + std::string(b.name) + ": " + std::to_string(b.length) + " bytes from " + id(b.track, b.c, b.h, b.r) +
            ": not cut\n";
    // The row is const, so the walk over the block's sectors works on copies that start at its
    // first sector.
    int track = b.track, c = b.c, h = b.h, r = b.r;
    // Steps in 1,024-byte sectors and counts a part of one as a whole: INIT with 512 bytes gives
    // one line, the MUS blocks with 2,048 give two, OPMDRV with 4,096 gives four.
    for (int done = 0; done < b.length; done += 1024) {
      text += "    " + id(track, c, h, r) + ": missing\n";
      // A track holds R1 to R5. OPMDRV shows the step over its end: 17/0/3, 17/0/4 and 17/0/5 on
      // track 34, then 17/1/1 on track 35.
      if (r == 5) {
        ++track;
        r = 1;
        if (h == 0) {
          // The same cylinder goes on under head 1, so c stays as it is: MUS04 runs from 12/0/5 on
          // track 24 to 12/1/1 on track 25.
          h = 1;
        } else {
          // After head 1 the walk is back at head 0, one cylinder further, which matches the track
          // number that has just been raised.
          h = 0;
          ++c;
        }
      } else {
        ++r;
      }
    }
  }
  // The predicted status is 0 although every sector is missing: on a disk that is not recognised
  // there is nothing to cut, and so nothing that can fail.
  return text + "result: not recognised; vorindal-cut would cut nothing and exit with status 0\n";
}

// The data length is given apart from N, so a record can hold more or fewer bytes than its ID
// promises. The pattern depends on c, r and the size, not on the head.
SectorRecord record(int c, int h, int r, int n, std::size_t size) {
  return fixture::sectorRecord(c, h, r, n, fixture::sectorPattern(c, r, size));
}

// Each run gets a directory of its own and the program is started inside it with a relative name.
// The first report line is therefore the same for every image, and the expected texts can spell it
// out.
fixture::RunResult runOn(const Bytes& image) {
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("disk.d88"), image);
  return fixture::runProgram(kProgram, {"d88info", "disk.d88"}, dir.path());
}

// " 20/0/R/0" for R from `from` down to `to`.
std::string idsDown(int from, int to) {
  // Both ends are included, and each ID brings its own leading space, so the result can follow
  // "sectors:" directly. idsDown(33, 2) gives 32 IDs.
  std::string ids;
  for (int r = from; r >= to; --r) ids += " 20/0/" + std::to_string(r) + "/0";
  return ids;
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
           {"  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole",
            "  OPMDRV: 4096 bytes from track 34 17/0/3/3: not cut\n"},
           {"    track 34 17/0/3/3: present", "    track 34 17/0/3/3: missing\n"},
           {"  MUS00: 2048 bytes from track 23 11/1/2/3: whole",
            "  MUS00: 2048 bytes from track 23 11/1/2/3: partial, 2024 of 2048 bytes\n"},
           {"    track 23 11/1/3/3: present", "    track 23 11/1/3/3: short: holds 1000 of 1024 bytes\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 8 of 10 blocks whole; vorindal-cut would exit with status 2\n"},
       }},
      {"a size code no sector length has, outside the plan",
       [] {
         DiskBuilder disk = fixture::compactToolDisk();
         disk.sector(35, 5).n = 40;
         return disk.build();
       },
       {
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
            "  track 35 at +0x7da0: 5 sectors: 17/1/1/3 17/1/2/3 17/1/3/3 17/1/4/3 17/1/5/40(1024)\n"
            "  warning: track 35: record 4 (17/1/5/40) holds 1024 data bytes; its size code, 40, is too large for any "
            "sector\n"},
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
           {"  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole",
            "  OPMDRV: 4096 bytes from track 34 17/0/3/3: not cut\n"},
           {"    track 34 17/0/3/3: present", "    track 34 17/0/3/3: missing\n"},
           {"    track 34 17/0/4/3: present", "    track 34 17/0/4/3: missing\n"},
           {"    track 34 17/0/5/3: present", "    track 34 17/0/5/3: missing\n"},
           {"    track 35 17/1/1/3: present", "    track 35 17/1/1/3: missing\n"},
           {"  MUS05: 2048 bytes from track 25 12/1/2/3: whole",
            "  MUS05: 2048 bytes from track 25 12/1/2/3: partial, 1124 of 2048 bytes\n"},
           {"    track 25 12/1/3/3: present", "    track 25 12/1/3/3: short: the file ends after 100 of 1024 bytes\n"},
           {"  MUS06: 2048 bytes from track 25 12/1/4/3: whole",
            "  MUS06: 2048 bytes from track 25 12/1/4/3: not cut\n"},
           {"    track 25 12/1/4/3: present", "    track 25 12/1/4/3: missing\n"},
           {"    track 25 12/1/5/3: present", "    track 25 12/1/5/3: missing\n"},
           {"  MUS07: 2048 bytes from track 26 13/0/1/3: whole",
            "  MUS07: 2048 bytes from track 26 13/0/1/3: not cut\n"},
           {"    track 26 13/0/1/3: present", "    track 26 13/0/1/3: missing\n"},
           {"    track 26 13/0/2/3: present", "    track 26 13/0/2/3: missing\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 6 of 10 blocks whole; vorindal-cut would exit with status 2\n"},
       }},
      {"cut off where a header would start, after the last sector the plan needs",
       [] {
         Bytes bytes = fixture::compactToolDisk().build();
         bytes.resize(0x7da0 + 1040);
         return bytes;
       },
       {
           {"file size: 37360", "file size: 33200\n"},
           {"  size field: 37360, matches the file",
            "  size field: 37360, but the file ends 4160 bytes before the end of this disk\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
            "  track 35 at +0x7da0: 1 sector: 17/1/1/3\n"
            "  warning: track 35: the file ends before record 1\n"},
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
           {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3",
            "  track 26 at +0x54e8: 5 sectors, C13 H0 R1-5 N3 [FM]\n"},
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
           {"    track 23 11/1/5/3: present",
            "    track 23 11/1/5/3: present, read error recorded (no address mark)\n"},
           {"  MUS02: 2048 bytes from track 24 12/0/1/3: whole",
            "  MUS02: 2048 bytes from track 24 12/0/1/3: whole, read error recorded\n"},
           {"    track 24 12/0/1/3: present", "    track 24 12/0/1/3: present, read error recorded (no data mark)\n"},
           {"  MUS05: 2048 bytes from track 25 12/1/2/3: whole",
            "  MUS05: 2048 bytes from track 25 12/1/2/3: partial, 2024 of 2048 bytes, read error recorded\n"},
           {"    track 25 12/1/3/3: present",
            "    track 25 12/1/3/3: short: holds 1000 of 1024 bytes, read error recorded (data CRC error)\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 9 of 10 blocks whole, 4 with a read error recorded; vorindal-cut would exit with status 2\n"},
       }},
      {"one read error recorded, in a block the cutter still writes whole",
       [] {
         DiskBuilder disk = fixture::compactToolDisk();
         disk.sector(26, 2).status = 0xB0;
         return disk.build();
       },
       {
           {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3",
            "  track 26 at +0x5500: 5 sectors: 13/0/1/3 13/0/2/3 [data CRC error] 13/0/3/3 13/0/4/3 13/0/5/3\n"
            "  warning: track 26: record 1 (13/0/2/3) has status 0xb0, data CRC error: its data is what the drive "
            "returned\n"},
           {"  MUS07: 2048 bytes from track 26 13/0/1/3: whole",
            "  MUS07: 2048 bytes from track 26 13/0/1/3: whole, read error recorded\n"},
           {"    track 26 13/0/2/3: present", "    track 26 13/0/2/3: present, read error recorded (data CRC error)\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 10 of 10 blocks whole, 1 with a read error recorded; vorindal-cut would exit with status 2\n"},
       }},
      // A sector that gives no bytes gives no wrong ones either.
      {"an empty sector marked unreadable ends a block's run",
       [] {
         DiskBuilder disk = fixture::compactToolDisk();
         disk.sector(26, 2).data.clear();
         disk.sector(26, 2).status = 0xB0;
         return disk.build();
       },
       {
           {"file size: 37360", "file size: 36336\n"},
           {"  size field: 37360, matches the file", "  size field: 36336, matches the file\n"},
           {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3",
            "  track 26 at +0x5500: 5 sectors: 13/0/1/3 13/0/2/3(0) [data CRC error] 13/0/3/3 13/0/4/3 13/0/5/3\n"
            "  warning: track 26: record 1 (13/0/2/3) holds 0 data bytes, not 1024\n"
            "  warning: track 26: record 1 (13/0/2/3) has status 0xb0, data CRC error: its data is what the drive "
            "returned\n"},
           {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3", "  track 34 at +0x6550: 5 sectors, C17 H0 R1-5 N3\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3", "  track 35 at +0x79a0: 5 sectors, C17 H1 R1-5 N3\n"},
           {"  MUS07: 2048 bytes from track 26 13/0/1/3: whole",
            "  MUS07: 2048 bytes from track 26 13/0/1/3: partial, 1024 of 2048 bytes\n"},
           {"    track 26 13/0/2/3: present", "    track 26 13/0/2/3: short: holds 0 of 1024 bytes\n"},
           {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
            "result: 9 of 10 blocks whole; vorindal-cut would exit with status 2\n"},
       }},
      // An irregular track lists its first 32 IDs and counts the rest.
      {"an irregular track of 33 records",
       [] {
         DiskBuilder disk = fixture::compactToolDisk();
         for (int r = 33; r >= 1; --r) disk.addSector(40, record(20, 0, r, 0, 128));
         return disk.build();
       },
       {
           // 33 records of 16 + 128 bytes more.
           {"file size: 37360", "file size: 42112\n"},
           {"  size field: 37360, matches the file", "  size field: 42112, matches the file\n"},
           {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
            "  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3\n"
            "  track 40 at +0x91f0: 33 sectors:" +
                idsDown(33, 2) + " +1 more\n"},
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
           {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3", "  track 34 at +0x7170: 5 sectors, C17 H0 R1-5 N3\n"},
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
  first.addSector(0, record(0, 0, 1, 1, 256))
      .addSector(0, record(0, 0, 2, 1, 256))
      .addSector(0, record(0, 0, 3, 1, 256));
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
            "format: D88\n"
            "file size: " +
                std::to_string(image.size()) +
                "\n"
                "disks: 3\n"
                "disk 0 at offset 0 (0x0)\n"
                "  name: \"ONE\"\n"
                "  media: 0x10 (2DD)\n"
                "  size field: " +
                std::to_string(firstBytes.size()) +
                ", the next disk follows\n"
                "  boot sector: does not carry the signature\n"
                "  track 0 at +0x2b0: 3 sectors: 0/0/1/1 0/0/2/1 0/0/3/1\n"
                "  warning: track 0: sector counts disagree: record 0 says 4, record 1 says 9\n"
                "  track 1 at +0x6f0: 1 sector: 0/1/1/1\n"
                "  warning: track 1: record 1 has sector count 0; the walk ends there\n"
                "disk 1 at offset " +
                std::to_string(secondAt) +
                " (0x910)\n"
                "  name: \"A\\\"B\\\\\\x82\\xa0\\x01\"\n"
                "  media: 0x20 (2HD)\n"
                "  size field: 688, the next disk follows\n"
                "  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n"
                "disk 2 at offset " +
                std::to_string(thirdAt) +
                " (0xbc0)\n"
                "  name: \"0123456789ABCDEF\"\n"
                "  media: 0x33\n"
                "  size field: 1000, but the file ends 312 bytes before the end of this disk\n"
                "  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n" +
                nothingToCut("256 bytes, signature not found"));
  EXPECT_EQ(secondAt, 0x910u);
}

// Twenty records with three kinds of trouble each show that the limit of eight holds for each kind
// separately. The rest appears as a count: 12 sizes, 12 statuses, and 2 of the 10 doubled IDs.
TEST(D88Info, CountsWarningsBeyondTheFirstEightOfAKind) {
  DiskBuilder disk;
  for (int r = 1; r <= 10; ++r) {
    // The two copies of an ID stand next to each other, so record i has R = i / 2 + 1, and the ID
    // with a given R first appears at record 2 x (R - 1). The expected text below relies on both.
    for (int copy = 0; copy < 2; ++copy) {
      // N1 promises 256 bytes and the record holds none, so the disk comes to 688 + 20 x 16 =
      // 1,008 bytes.
      disk.addSector(0, record(0, 0, r, 1, 0));
      // The record just added is the last of its track. sector(0, r) would name an ID that two
      // records share.
      disk.track(0).back().status = 0xB0;
    }
  }
  std::string list;
  for (int r = 1; r <= 10; ++r) {
    const std::string id = " 0/0/" + std::to_string(r) + "/1(0) [data CRC error]";
    // Twice, for the two copies. Twenty IDs stay below the 32 that a track line lists, so no
    // "more" count follows.
    list += id + id;
  }
  // Each record's warnings together, each kind counted on its own.
  std::string perRecord;
  // Records 0 to 7 are the first eight for both the size warning and the status warning. They
  // cover R1 to R4, record 5 for example being 0/0/3/1.
  for (int i = 0; i < 8; ++i) {
    const std::string record =
        "  warning: track 0: record " + std::to_string(i) + " (0/0/" + std::to_string(i / 2 + 1) + "/1)";
    perRecord += record + " holds 0 data bytes, not 256\n" + record +
                 " has status 0xb0, data CRC error: its data is what the drive returned\n";
  }
  std::string duplicates;
  // Duplicates are counted by ID and not by record: R1 to R8 are named, the last of them with
  // record 14 as its first holder, and R9 and R10 are left to the count.
  for (int r = 1; r <= 8; ++r) {
    duplicates += "  warning: track 0: ID 0/0/" + std::to_string(r) +
                  "/1 appears 2 times; the reader uses the first, record " + std::to_string(2 * (r - 1)) + "\n";
  }
  const fixture::RunResult result = runOn(disk.build());
  EXPECT_EQ(result.out,
            "image: \"disk.d88\"\n"
            "format: D88\n"
            "file size: 1008\n"
            "disks: 1\n"
            "disk 0 at offset 0 (0x0)\n"
            "  name: \"\"\n"
            "  media: 0x00 (2D)\n"
            "  size field: 1008, matches the file\n"
            "  boot sector: does not carry the signature\n"
            "  track 0 at +0x2b0: 20 sectors:" +
                list + "\n" + perRecord +
                "  warning: track 0: 12 more records hold other than their nominal data size\n"
                "  warning: track 0: 12 more records have a read-error status\n" +
                duplicates + "  warning: track 0: 2 more IDs appear more than once\n" +
                nothingToCut("0 bytes, signature not found"));
}

// Header-only disks (no tracks): the report is just their disk lines, so
// each row shows one way the size fields and the file disagree.
TEST(D88Info, SaysWhatLiesBehindTheLastDisk) {
  const auto diskLines = [](int index, std::size_t offset, const std::string& sizeLine) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%zx", offset);
    return "disk " + std::to_string(index) + " at offset " + std::to_string(offset) + " (" + hex +
           ")\n  name: \"\"\n  media: 0x00 (2D)\n  size field: " + sizeLine +
           "\n  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n";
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
      // (Alone, such a header is no disk image, and has no disk.)
      {"a size of 0 ends the scan", fixture::concat({header, DiskBuilder().sizeField(0).build()}), 2,
       "0, and 688 bytes that hold no disk follow (a size below the header's own ends the scan)"},
      {"a 65th disk is not counted", fixture::concat(std::vector<Bytes>(65, header)), 64,
       "688, and the 688 bytes after it are not looked at (the reader counts at most 64 disks)"},
  };
  for (const auto& c : cases) {
    std::string expected = "image: \"disk.d88\"\nformat: D88\nfile size: " + std::to_string(c.image.size()) +
                           "\ndisks: " + std::to_string(c.disks) + "\n";
    for (int i = 0; i < c.disks; ++i) {
      const bool last = i + 1 == c.disks;
      expected += diskLines(i, static_cast<std::size_t>(i) * 688, last ? c.lastSizeLine : "688, the next disk follows");
    }
    const fixture::RunResult result = runOn(c.image);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.out, expected + nothingToCut("missing")) << c.what;
  }
}

// The usage text is stated once, by the program: what the tests hold it to
// is its first line, that help and every usage error give the same text, and
// that it names each option the program takes.
const std::string kUsageFirstLine = "Usage: d88info [--brief | --json] IMAGE...\n";

// The usage text as the usage error gives it, checked for its first line.
std::string usageText(const std::string& directory) {
  // Running with no image is a usage error, so the text comes on standard error with status 1.
  // CommandLine then expects the same text on standard output with status 0 for help, which is how
  // the two are held to be equal.
  const fixture::RunResult usage = fixture::runProgram(kProgram, {"d88info"}, directory);
  // Comparing from position 0 also works on a text shorter than the first line: it counts as
  // different and does not throw.
  if (usage.status != 1 || !usage.out.empty() || usage.err.compare(0, kUsageFirstLine.size(), kUsageFirstLine) != 0) {
    // ADD_FAILURE and not an ASSERT, because the ASSERT macros return without a value and this
    // function has to return a string.
    ADD_FAILURE() << "d88info with no image: status " << usage.status << ", out \"" << usage.out << "\", err \""
                  << usage.err << "\"";
  }
  return usage.err;
}

// The system's own words, as the program under test gets them from the same
// C library.
const std::string kNoSuchFile = std::strerror(ENOENT);
// Each message is copied into a string at once, because strerror may use the same buffer again on
// its next call.
const std::string kIsADirectory = std::strerror(EISDIR);

// Each row gives the words of one command line and the exact output, error text and status. The
// rows fix the precedence too: help wins over an image that cannot be read, and a wrong option
// after an image means that no image is tried.
TEST(D88Info, CommandLine) {
  fixture::ScratchDir dir;
  // For the row that names a directory where an image belongs. It must give a read error and not
  // the report of an empty file.
  std::filesystem::create_directory(dir.file("folder"));
  const std::string missing = "d88info: cannot read missing.d88: " + kNoSuchFile + "\n";
  const std::string usage = usageText(dir.path());
  // Stops the test here if the usage text is no more than its first line, as most rows below
  // compare against it.
  ASSERT_GT(usage.size(), kUsageFirstLine.size());
  EXPECT_EQ(usage.back(), '\n');
  // "--" and "-" are looked for with two spaces behind them. Without the spaces, "--brief" would
  // already satisfy both, whether or not the text explains them.
  for (const char* option : {"--brief", "--json", "--reads", "-h", "--help", "-V", "--version", "--  ", "-  "}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // `out` and `err` are both always compared. A file that cannot be read is named in `err` by the
  // plain report, but in `out` with --brief and --json, where its line takes the place of the
  // result.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string out, err;
    int status;
  } cases[] = {
      {"-h", {"d88info", "-h"}, usage, "", 0},
      {"--help", {"d88info", "--help"}, usage, "", 0},
      {"--help after an image", {"d88info", "missing.d88", "--help"}, usage, "", 0},
      {"-V", {"d88info", "-V"}, "d88info " VORINDAL_VERSION "\n", "", 0},
      {"--version", {"d88info", "--version"}, "d88info " VORINDAL_VERSION "\n", "", 0},
      {"no argument", {"d88info"}, "", usage, 1},
      {"only options", {"d88info", "--brief"}, "", usage, 1},
      {"unknown option", {"d88info", "-x"}, "", usage, 1},
      {"unknown option after an image", {"d88info", "missing.d88", "--all"}, "", usage, 1},
      {"--brief and --json", {"d88info", "--brief", "--json", "missing.d88"}, "", usage, 1},
      {"standard input twice", {"d88info", "-", "-"}, "", usage, 1},
      {"-- ends the options",
       {"d88info", "--", "-x.d88", "--json"},
       "",
       "d88info: cannot read -x.d88: " + kNoSuchFile + "\nd88info: cannot read --json: " + kNoSuchFile + "\n",
       1},
      {"missing file", {"d88info", "missing.d88"}, "", missing, 1},
      {"two missing files", {"d88info", "missing.d88", "missing.d88"}, "", missing + missing, 1},
      {"a directory", {"d88info", "folder"}, "", "d88info: cannot read folder: " + kIsADirectory + "\n", 1},
      {"missing file, --brief",
       {"d88info", "--brief", "missing.d88"},
       "missing.d88: cannot read: " + kNoSuchFile + "\n",
       "",
       1},
      {"missing file, --json",
       {"d88info", "--json", "missing.d88"},
       "{\"schema\":1,\"path\":\"missing.d88\",\"error\":\"" + kNoSuchFile + "\"}\n",
       "",
       1},
      // A name's control bytes never reach the terminal, and a backslash is
      // told from the escapes.
      {"control bytes in a missing name",
       {"d88info", "a\nb\x1b[2J\\.d88"},
       "",
       "d88info: cannot read a\\x0ab\\x1b[2J\\\\.d88: " + fixture::missingControlByteNameReason() + "\n",
       1},
      // JSON escapes every control byte and DEL as \u, and a backslash.
      {"control bytes in a missing name, --json",
       {"d88info", "--json", "a\nb\x1b[2J\x7f\\.d88"},
       "{\"schema\":1,\"path\":\"a\\u000ab\\u001b[2J\\u007f\\\\.d88\",\"error\":\"" +
           fixture::missingControlByteNameReason() + "\"}\n",
       "",
       1},
      {"control bytes in a missing name, --brief",
       {"d88info", "--brief", "a\nb\x1b[2J\\.d88"},
       "a\\x0ab\\x1b[2J\\\\.d88: cannot read: " + fixture::missingControlByteNameReason() + "\n",
       "",
       1},
  };
  // The rows share one directory and hold no image that can be read, so the outcome of one cannot
  // depend on the one before.
  for (const auto& c : cases) {
    const fixture::RunResult result = fixture::runProgram(kProgram, c.arguments, dir.path());
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
  }
}

// A dump that ends inside the driver block: the tracks after it all start
// where the file has ended, and after the first few that is one count; the
// block itself counts the bytes the cutter keeps of it.
TEST(D88Info, CountsTracksPastTheEndOfTheFileAfterTheFirstEight) {
  // The full tool disk has 80 tracks: 5,040 bytes up to the end of track 0 and 79 x 5,200 behind
  // it, which make the 415,840 of the size field.
  Bytes bytes = fixture::toolDisk().build();
  // 564 bytes into the data of track 34, sector 4: after 5,040 bytes of
  // header and track 0, 33 tracks of 5 x 1,040 bytes and 3 records more.
  bytes.resize(0x2B0 + 16 * 272 + 33 * 5 * 1040 + 3 * 1040 + 16 + 564);
  const fixture::RunResult result = runOn(bytes);
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < result.out.size()) {
    const std::size_t end = result.out.find('\n', at);
    const std::string line = result.out.substr(at, end - at);
    at = end + 1;
    // Only the lines about the end of the file and the OPMDRV heading are kept. The long list of
    // whole tracks and the other blocks stay out of the comparison.
    if (line.find("the file") != std::string::npos || line.find("OPMDRV") != std::string::npos) lines.push_back(line);
  }
  // The lines must come in the report's own order: for track 34, the record that is not there is
  // named before the one that breaks off.
  std::vector<std::string> expected = {
      "  size field: 415840, but the file ends 235500 bytes before the end of this disk",
      "  warning: track 34: the file ends before record 4",
      "  warning: track 34: the file ends inside the data of record 3 (17/0/4/3)",
  };
  // Tracks 35 to 42 are the eight that are named. Of the 45 tracks from 35 to 79 that leaves 37
  // for the count below.
  for (int track = 35; track < 43; ++track) {
    expected.push_back("  warning: track " + std::to_string(track) + ": the file ends before record 0");
  }
  expected.push_back("  warning: 37 more tracks start where the file has already ended");
  expected.push_back("  OPMDRV: 4096 bytes from track 34 17/0/3/3: partial, 1588 of 4096 bytes");
  expected.push_back("    track 34 17/0/4/3: short: the file ends after 564 of 1024 bytes");
  EXPECT_EQ(lines, expected);
}

// A file whose 164 track entries all name one track of 256 odd records
// would have every form list those records and their warnings 164 times:
// the report stays within 4 bytes per byte of the file plus a fixed 1 MiB,
// and says what it left out.
TEST(D88Info, AReportIsBoundedByTheSizeOfItsFile) {
  DiskBuilder disk;
  // No two records share an ID: i / 2 is equal only for two neighbours, and those differ in i %
  // 128. Each record holds 1 byte where N1 promises 256, and a read error besides, so it adds two
  // reasons for a warning.
  for (int i = 0; i < 256; ++i) {
    fixture::SectorRecord record = fixture::sectorRecord(i / 2, 0, i % 128, 1, Bytes(1, 0xE5));
    record.status = 0xB0;
    disk.addSector(0, record);
  }
  // 0x2B0 is the 688 bytes of the header, the place where track 0 begins. The other 163 entries
  // thus cost no further bytes in the file but ask for the same 256 records again.
  for (int track = 1; track < 164; ++track) disk.trackEntry(track, 0x2B0);
  const Bytes image = disk.build();
  // The image has 688 + 256 x 17 = 5,040 bytes, so the bound is 20,160 + 1,048,576 = 1,068,736
  // bytes of output.
  const std::size_t bound = 4 * image.size() + (std::size_t{1} << 20);
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("shared.d88"), image);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // False for --brief: it must keep the bound as well, but this test does not ask it to say that
    // tracks were left out.
    bool says;  // that it left tracks out
  } cases[] = {
      {"text", {"d88info", "shared.d88"}, true},
      {"--json", {"d88info", "--json", "shared.d88"}, true},
      {"--brief", {"d88info", "--brief", "shared.d88"}, false},
  };
  for (const auto& c : cases) {
    const fixture::RunResult result = fixture::runProgram(kProgram, c.arguments, dir.path());
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_LE(result.out.size(), bound) << c.what;
    if (c.says) {
      EXPECT_NE(result.out.find("tracks are not looked at: a report is bounded by the size of its file"),
                std::string::npos)
          << c.what;
    }
  }
  // What the JSON lists is a prefix of the tracks, each listing a prefix of
  // its records, the first track all 256 of them.
  const fixture::RunResult json = fixture::runProgram(kProgram, {"d88info", "--json", "shared.d88"}, dir.path());
  // Parsing the output also shows that stopping early still leaves complete JSON.
  const fixture::JsonValue report = fixture::JsonValue::parse(json.out);
  const auto& tracks = report.at("disks").items().at(0).at("tracks").items();
  // Both are ASSERTs, since the next check reads the first track. Fewer than 164 tracks proves
  // that the limit really took effect in this run.
  ASSERT_FALSE(tracks.empty());
  ASSERT_LT(tracks.size(), 164u);
  EXPECT_EQ(tracks[0].at("sectors").items().size(), 256u);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // The index has to equal the position, so tracks are dropped from the end and not from the
    // middle.
    EXPECT_EQ(tracks[i].at("index").asInt(), static_cast<std::int64_t>(i));
    // The count stays at the full 256 for a track whose sector list was cut short, which lets a
    // reader of the JSON notice the difference.
    EXPECT_EQ(tracks[i].at("sector_count").asInt(), 256);
  }
}

#if !defined(_WIN32)
// --help and --version whose text cannot be written say so, as a report does.
TEST(D88Info, HelpThatCannotBeWrittenIsNamed) {
  fixture::ScratchDir dir;
  // The path becomes part of a command line, so it has to be written in a form that the shell
  // reads as one word.
  const std::string program = fixture::shellWordFor(kProgram);
  struct Case {
    const char* what;
    std::string command, err;
  } cases[] = {
      {"--help to a full device", program + " --help >/dev/full", "write error: No space left on device"},
      {"--version closed", program + " --version >&-", "write error: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    const fixture::RunResult result = fixture::runShellCommand(c.command, dir.path());
    // --help and --version end with 0 when their text gets out, so the 1 here comes from the
    // failed write alone.
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.err, kProgram + ": " + c.err + "\n") << c.what;
  }
}
#endif

// The page runs d88info in-process, call after call: each call's output is
// what the program prints for the same words, whatever came before it.
TEST(D88Info, RunsAgainAndAgainInOneProcess) {
#if defined(_WIN32)
  GTEST_SKIP() << "standard output is caught with dup2, which this test does only on POSIX";
#else
  fixture::ScratchDir dir;
  DiskBuilder damaged = fixture::compactToolDisk();
  // R2 of track 24 is the second sector of MUS02, so the reports on the two images differ and a
  // result left over from an earlier call would show.
  damaged.removeSector(24, 2);
  fixture::writeFile(dir.file("good.d88"), fixture::compactToolDisk().build());
  fixture::writeFile(dir.file("damaged.d88"), damaged.build());
  // Runs the function with descriptor 1 pointed at a file and returns the status and the output as
  // one string. The words are taken by value because argv needs characters that may be written to.
  const auto inProcess = [&](std::vector<std::string> words) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which is not changed again before the call,
    // so they stay valid.
    for (std::string& word : words) argv.push_back(&word[0]);
    // A null after the last word, as main gets it. The count passed on leaves it out.
    argv.push_back(nullptr);
    const std::string outPath = dir.file("out.txt");
    // Text that the test program still has in its buffer must go out first, or it would end up in
    // the file and be taken for output of d88info.
    std::fflush(stdout);
    // Keeps the real standard output reachable while descriptor 1 stands for the file.
    const int saved = dup(1);
    const int file = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || file < 0 || dup2(file, 1) < 0) throw std::runtime_error("cannot catch standard output");
    // Descriptor 1 holds the file open by itself from here on, so the first descriptor is no
    // longer needed.
    close(file);
    const std::string cwd = std::filesystem::current_path().string();
    // The words name files relative to the directory that runProgram starts the program in. The
    // working directory belongs to the whole process, so it is put back after the call.
    std::filesystem::current_path(dir.path());
    const int status = runD88info(static_cast<int>(words.size()), argv.data());
    // This has to come before descriptor 1 is restored. Output still in the buffer would otherwise
    // go to the real standard output and be missing from the file.
    std::fflush(stdout);
    std::filesystem::current_path(cwd);
    dup2(saved, 1);
    close(saved);
    const Bytes out = fixture::readFile(outPath);
    // With the status in front, one comparison covers both the status and the output.
    return std::to_string(status) + ":" + std::string(out.begin(), out.end());
  };
  // The same words given to a new process, in the same form as above, with the status before the
  // output. Standard error is not compared.
  const auto byProgram = [&](const std::vector<std::string>& words) {
    const fixture::RunResult result = fixture::runProgram(kProgram, words, dir.path());
    return std::to_string(result.status) + ":" + result.out;
  };
  // The first call comes again at the end, after the other formats, a damaged disk and a missing
  // file. Settings or results kept from one call to the next would change what the last one
  // prints.
  const std::vector<std::vector<std::string>> calls = {
      {"d88info", "good.d88"},
      {"d88info", "--json", "damaged.d88", "missing.d88"},
      {"d88info", "--brief", "good.d88", "damaged.d88"},
      {"d88info", "damaged.d88"},
      {"d88info", "good.d88"},
  };
  for (const auto& words : calls) EXPECT_EQ(inProcess(words), byProgram(words)) << words[1];
#endif
}

// A bitstream image's tracks have notes only where they tell more than the
// track's line: no "5 sectors" after a line that says 5 sectors.
TEST(D88Info, NotesATrackOnlyWhereItsLineDoesNotSayAll) {
  DiskBuilder marked = fixture::compactToolDisk();
  marked.sector(34, 4).status = 0xB0;
  const std::vector<std::pair<std::string, std::string>> decoded = {
      {"format: D88", "format: HFE v1, 250 kbit/s, 300 rpm, 40 cylinders, 2 sides\n"},
      {"file size: 37360", "file size: 1004544\nD88 layout: 37360 bytes\n"},
      {"disk 0 at offset 0 (0x0)", "disk 0 at offset 0 (0x0) in the D88 layout\n"},
      {"  name: \"VORINDAL TEN\"", "  name: none (read from HFE v1 image)\n"},
      {"  size field: 37360, matches the file", "  size field: 37360, matches the D88 layout\n"}};
  std::vector<std::pair<std::string, std::string>> markedEdits = decoded;
  markedEdits.push_back(
      {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3",
       "  track 34 at +0x6950: 5 sectors: 17/0/1/3 17/0/2/3 17/0/3/3 17/0/4/3 [data CRC error] 17/0/5/3\n"
       "  note: track 34: 5 sectors, 1 data CRC error\n"
       "  warning: track 34: record 3 (17/0/4/3) has status 0xb0, data CRC error: its data is what the drive "
       "returned\n"});
  markedEdits.push_back({"  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole",
                         "  OPMDRV: 4096 bytes from track 34 17/0/3/3: whole, read error recorded\n"});
  markedEdits.push_back({"    track 34 17/0/4/3: present",
                         "    track 34 17/0/4/3: present, read error recorded (data "
                         "CRC error)\n"});
  markedEdits.push_back(
      {"result: 10 of 10 blocks whole; vorindal-cut would exit with status 0",
       "result: 10 of 10 blocks whole, 1 with a read error recorded; vorindal-cut would exit with status 2\n"});
  const struct {
    const char* what;
    Bytes image;
    std::vector<std::pair<std::string, std::string>> edits;
  } cases[] = {
      {"every track read cleanly: no note", fixture::hfeV1Image(fixture::compactToolDisk()), decoded},
      {"a data CRC error: its track's tally", fixture::hfeV1Image(marked), markedEdits},
  };
  for (const auto& c : cases) {
    const fixture::RunResult result = runOn(c.image);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.out, edited(kCompactReport, c.edits)) << c.what;
  }
}

// With --reads: the image line names every read, the format line what was
// merged, and the text lists the source of only the sectors that did not
// come cleanly from read 1 (the summary counts those); --json keeps every
// source. Reads that disagree were read: --brief says what is wrong with
// them, not that they cannot be read.
TEST(D88Info, SeveralReadsSayWhatHappened) {
  DiskBuilder marked = fixture::compactToolDisk();
  marked.sector(34, 4).status = 0xB0;
  DiskBuilder other = fixture::compactToolDisk();
  other.sector(34, 4).data[7] ^= 1;
  const Bytes clean = fixture::compactToolDisk().build();
  const std::string layout = "D88 layout: 37360 bytes\n";
  const std::string merged = edited(
      kCompactReport,
      {{"image: \"disk.d88\"", "image: \"r1.d88\", \"r2.d88\"\n"},
       {"format: D88", "format: 2 reads of one disk merged (D88; D88)\n"},
       {"file size: 37360", "file size: 74720 (37360 + 37360)\n" + layout},
       {"disks: 1",
        "disks: 1\nread 1: \"r1.d88\", D88\nread 2: \"r2.d88\", D88\n"
        "sectors: 35 clean in read 1, 1 from read 2\n"},
       {"disk 0 at offset 0 (0x0)", "disk 0 at offset 0 (0x0) in the D88 layout\n"},
       {"  size field: 37360, matches the file", "  size field: 37360, matches the D88 layout\n"},
       {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3",
        "  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3\n  source: track 34 17/0/4/3: read 2 \"r2.d88\", clean\n"}});
  const std::string alone = edited(
      kCompactReport, {{"image: \"disk.d88\"", "image: \"r1.d88\"\n"},
                       {"file size: 37360", "file size: 37360\n" + layout},
                       {"disks: 1", "disks: 1\nsectors: 36 clean in read 1\n"},
                       {"disk 0 at offset 0 (0x0)", "disk 0 at offset 0 (0x0) in the D88 layout\n"},
                       {"  size field: 37360, matches the file", "  size field: 37360, matches the D88 layout\n"}});
  const struct {
    const char* what;
    std::vector<Bytes> reads;
    const char* form;  // nullptr: the text
    std::string out, err;
    int status;
  } cases[] = {
      {"a sector read cleanly only in read 2", {marked.build(), clean}, nullptr, merged, "", 0},
      {"the same, brief",
       {marked.build(), clean},
       "--brief",
       "r1.d88: 2 reads of one disk merged (D88; D88), 1 disk, sectors: 35 clean in read 1, 1 from read 2, disk 0 "
       "carries the signature, vorindal-cut would exit with status 0\n",
       "",
       0},
      {"one read: its own format, and nothing to tell of its sectors", {clean}, nullptr, alone, "", 0},
      {"reads that disagree, brief",
       {clean, other.build()},
       "--brief",
       "r1.d88: r1.d88 and r2.d88 are not reads of one disk: track 34, sector 17/0/4/3 differs\n",
       "",
       1},
      {"reads that disagree, text",
       {clean, other.build()},
       nullptr,
       "",
       "d88info: r1.d88 and r2.d88 are not reads of one disk: track 34, sector 17/0/4/3 differs\n",
       1},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    std::vector<std::string> arguments = {"d88info", "--reads"};
    if (c.form != nullptr) arguments.push_back(c.form);
    for (std::size_t k = 0; k < c.reads.size(); ++k) {
      const std::string name = "r" + std::to_string(k + 1) + ".d88";
      fixture::writeFile(dir.file(name), c.reads[k]);
      arguments.push_back(name);
    }
    const fixture::RunResult result = fixture::runProgram(kProgram, arguments, dir.path());
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
  }
  // The JSON keeps every sector's source, read 1's clean ones among them.
  fixture::ScratchDir dir;
  fixture::writeFile(dir.file("r1.d88"), marked.build());
  fixture::writeFile(dir.file("r2.d88"), clean);
  const fixture::RunResult json =
      fixture::runProgram(kProgram, {"d88info", "--reads", "--json", "r1.d88", "r2.d88"}, dir.path());
  const fixture::JsonValue report = fixture::JsonValue::parse(json.out);
  EXPECT_EQ(report.at("format").asString(), "2 reads of one disk merged (D88; D88)");
  std::map<std::string, int> sourcesByRead;
  for (const fixture::JsonValue& track : report.at("disks").items().at(0).at("tracks").items()) {
    for (const fixture::JsonValue& sector : track.at("sectors").items()) {
      ++sourcesByRead[sector.at("source").at("path").asString() + " " + sector.at("source").at("method").asString()];
    }
  }
  EXPECT_EQ(sourcesByRead, (std::map<std::string, int>{{"r1.d88 clean", 35}, {"r2.d88 clean", 1}}));
}

TEST(D88Info, AnEmptyFileHoldsNoDisk) {
  // Zero bytes are an image with no disk and no error: the file is read, the status is 0, and the
  // report has neither disk lines nor a check.
  const fixture::RunResult result = runOn({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "image: \"disk.d88\"\nformat: none\nfile size: 0\ndisks: 0\n"
            "result: no disk; vorindal-cut would cut nothing and exit with status 0\n");
}

}  // namespace

namespace {

// The tool disk with a boot sector that carries no signature.
DiskBuilder unsignedDisk() {
  DiskBuilder disk = fixture::compactToolDisk();
  // Only the boot sector's data changes. The sectors of the plan are all still there, so when
  // nothing is cut from this disk, the missing signature is the reason.
  disk.sector(0, 1).data = fixture::sectorPattern(0, 1, fixture::kBootSectorLength);
  return disk;
}

// The per-disk signature lines, the check's heading and the result line of
// a report, in order.
std::vector<std::string> signatureLines(const std::string& report) {
  // Cuts a report down to what shows which disk was chosen. For two disks these are four lines:
  // one for each disk, the heading of the check and the result.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < report.size()) {
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    // A last line without a newline has to end the loop here, because npos + 1 wraps to 0 and
    // would start again from the top.
    at = end == std::string::npos ? report.size() : end + 1;
    // The check has a line that begins with "  boot sector: " as well, but it goes on with "track
    // 0", which is how it is told apart. Searching backwards from position 0 tests just the start
    // of the line.
    const bool diskLine = line.rfind("  boot sector: ", 0) == 0 && line.find("track") == std::string::npos;
    if (diskLine || line.rfind("check of disk", 0) == 0 || line.rfind("result:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// These lines are compared whole with those from signatureLines, so their two leading spaces
// matter.
const std::string kCarries = "  boot sector: carries the signature";
const std::string kLacks = "  boot sector: does not carry the signature";
const std::string kWhole = "result: 10 of 10 blocks whole; vorindal-cut would exit with status 0";
const std::string kNotRecognised = "result: not recognised; vorindal-cut would cut nothing and exit with status 0";

// The check goes to the first disk in the file with a whole signature, wherever it stands, and to
// disk 0 when there is none. In that case nothing is recognised, even though the sectors of the
// plan are present.
TEST(D88Info, ChecksTheFirstDiskThatCarriesTheSignature) {
  const auto tool = [] { return fixture::compactToolDisk().build(); };
  const auto other = [] { return unsignedDisk().build(); };
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    // What signatureLines must return: a line for each disk in the order of the file, then the
    // heading and the result.
    std::vector<std::string> lines;
  } cases[] = {
      {"天 first",
       [&] {
         return fixture::concat({tool(), other()});
       },
       {kCarries, kLacks, "check of disk 0 as vorindal-cut reads it", kWhole}},
      {"天 second",
       [&] {
         return fixture::concat({other(), tool()});
       },
       {kLacks, kCarries, "check of disk 1 as vorindal-cut reads it", kWhole}},
      {"天 last of three",
       [&] {
         return fixture::concat({other(), other(), tool()});
       },
       {kLacks, kLacks, kCarries, "check of disk 2 as vorindal-cut reads it", kWhole}},
      {"no 天",
       [&] {
         return fixture::concat({other(), other()});
       },
       {kLacks, kLacks, "check of disk 0 as vorindal-cut reads it", kNotRecognised}},
      {"a damaged 天 first, a whole one behind it",
       [&] {
         DiskBuilder damaged = fixture::compactToolDisk();
         // One changed bit in byte 16 is enough. The signature has to match to its last letter, so
         // the whole disk behind this one is checked instead.
         damaged.sector(0, 1).data[16] ^= 0x20;  // the signature's last letter
         return fixture::concat({damaged.build(), tool()});
       },
       {kLacks, kCarries, "check of disk 1 as vorindal-cut reads it", kWhole}},
      // The second disk's six boot bytes and the first disk's remaining ones
      // would spell the signature together; only a disk's own bytes count.
      {"a short boot sector behind the rest of the signature",
       [&] {
         DiskBuilder first = fixture::compactToolDisk();
         // Damages bytes 1 to 5 and leaves the rest of this boot sector as it was, so what the
         // first disk lacks is just what the second one still has.
         for (int i = 1; i <= 5; ++i) first.sector(0, 1).data[i] ^= 0x20;
         DiskBuilder second = fixture::compactToolDisk();
         // Bytes 0 to 5 remain. A reader that loaded this sector over the first disk's bytes
         // without clearing them would find a complete signature.
         second.sector(0, 1).data.resize(6);
         return fixture::concat({first.build(), second.build()});
       },
       {kLacks, kLacks, "check of disk 0 as vorindal-cut reads it", kNotRecognised}},
  };
  for (const auto& c : cases) {
    const fixture::RunResult result = runOn(c.image());
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(signatureLines(result.out), c.lines) << c.what;
  }
}

// The status the report's last line predicts; -1 when it names none.
int predictedStatus(const std::string& report) {
  const std::string marker = "exit with status ";
  // The search runs from the end, so an earlier mention of the words in the report would not be
  // taken for the result.
  const std::size_t at = report.rfind(marker);
  // Exactly one character and the closing newline may follow the marker. A status of two digits,
  // or any text behind it, gives -1 and not a wrong number.
  if (at == std::string::npos || report.size() != at + marker.size() + 2 || report.back() != '\n') return -1;
  const char digit = report[at + marker.size()];
  return digit >= '0' && digit <= '9' ? digit - '0' : -1;
}

// What d88info predicts is what vorindal-cut does, on each image: its
// status, given that every file can be written.
TEST(D88Info, PredictsTheCuttersStatus) {
  using Change = std::function<void(DiskBuilder&)>;
  // The tool disk, changed; behind an unsigned disk when `behind` is set.
  const auto tool = [](const Change& change, bool behind = false) {
    // The returned function runs later, when the loop reaches its row, so it holds copies of the
    // change and the flag and refers to nothing that is gone by then.
    return [change, behind] {
      DiskBuilder disk = fixture::compactToolDisk();
      change(disk);
      // With an unsigned disk in front, the changed disk comes second, so both programs have to
      // find it by its signature before its damage can count.
      return behind ? fixture::concat({unsignedDisk().build(), disk.build()}) : disk.build();
    };
  };
  // Makes an image whose one sector has the given status. Most rows use track 34, R4, the second
  // sector of OPMDRV, so that only the code differs between them.
  const auto status = [&](int track, int r, std::uint8_t code) {
    return tool([=](DiskBuilder& disk) { disk.sector(track, r).status = code; });
  };
  const Change nothing = [](DiskBuilder&) {};
  const Change readError = [](DiskBuilder& disk) { disk.sector(34, 4).status = 0xB0; };
  // R2 of track 24 is the second half of MUS02, so the block begins but cannot be completed.
  const Change missing = [](DiskBuilder& disk) { disk.removeSector(24, 2); };
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    // The status that d88info must predict and that vorindal-cut must end with. d88info itself
    // ends with 0 in every row.
    int status;
  } cases[] = {
      {"the whole disk", tool(nothing), 0},
      {"OPMDRV's second sector: status 0x00", status(34, 4, 0x00), 0},
      {"status 0x10, deleted data", status(34, 4, 0x10), 0},
      {"status 0xA0, ID CRC error", status(34, 4, 0xA0), 2},
      {"status 0xB0, data CRC error", status(34, 4, 0xB0), 2},
      {"status 0xE0, no address mark", status(34, 4, 0xE0), 2},
      {"status 0xF0, no data mark", status(34, 4, 0xF0), 2},
      {"status 0x12, without a name", status(34, 4, 0x12), 0},
      {"a deleted data mark", tool([](DiskBuilder& disk) { disk.sector(34, 4).deleted = 0x10; }), 0},
      {"single density", tool([](DiskBuilder& disk) { disk.sector(34, 4).density = 0x40; }), 0},
      {"a data CRC error in the half of INIT's sector that is not written", status(2, 1, 0xB0), 2},
      {"a data CRC error in the boot sector", status(0, 1, 0xB0), 0},
      {"a data CRC error in a sector no block needs", status(2, 5, 0xB0), 0},
      {"a missing sector", tool(missing), 2},
      {"a short sector", tool([](DiskBuilder& disk) { disk.sector(23, 3).data.resize(1000); }), 2},
      {"a read error on 天 behind another disk", tool(readError, true), 2},
      {"a missing sector on 天 behind another disk", tool(missing, true), 2},
      {"read errors on a disk without the signature",
       [] {
         DiskBuilder disk = unsignedDisk();
         disk.sector(34, 4).status = 0xB0;
         return disk.build();
       },
       0},
      {"read errors on the disk before a whole 天",
       [] {
         DiskBuilder disk = unsignedDisk();
         disk.sector(34, 4).status = 0xB0;
         return fixture::concat({disk.build(), fixture::compactToolDisk().build()});
       },
       0},
      {"an empty file", [] { return Bytes{}; }, 0},
  };
  for (const auto& c : cases) {
    fixture::ScratchDir dir;
    // A new directory for each image, so that nothing one run of the cutter leaves there can
    // affect the next row.
    fixture::writeFile(dir.file("disk.d88"), c.image());
    // The report comes first, while the directory holds nothing but the image.
    const fixture::RunResult report = fixture::runProgram(kProgram, {"d88info", "disk.d88"}, dir.path());
    const fixture::RunResult cut = fixture::runProgram(VORINDAL_CUT_PATH, {"vorindal-cut", "disk.d88"}, dir.path());
    EXPECT_EQ(report.status, 0) << c.what;
    EXPECT_EQ(predictedStatus(report.out), c.status) << c.what;
    EXPECT_EQ(cut.status, c.status) << c.what;
  }
}

TEST(D88Info, ReadsATableOf160Entries) {
  DiskBuilder disk = fixture::compactToolDisk();
  // Four entries of 4 bytes fewer make the header 672 bytes long. Track 0 therefore starts at
  // 0x2a0, and every later offset and the file size drop by 16, while the check section stays as
  // it is.
  disk.trackTableEntries(160);
  // The first sector header where entries 160 to 163 would be: non-zero,
  // some of them below the disk size.
  const fixture::RunResult result = runOn(disk.build());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      result.out,
      edited(kCompactReport,
             {
                 {"file size: 37360", "file size: 37344\n"},
                 {"  size field: 37360, matches the file",
                  "  size field: 37344, matches the file\n"
                  "  track table: 160 entries\n"},
                 {"  track 0 at +0x2b0: 1 sector, C0 H0 R1 N1", "  track 0 at +0x2a0: 1 sector, C0 H0 R1 N1\n"},
                 {"  track 2 at +0x3c0: 5 sectors, C1 H0 R1-5 N3", "  track 2 at +0x3b0: 5 sectors, C1 H0 R1-5 N3\n"},
                 {"  track 23 at +0x1810: 5 sectors, C11 H1 R1-5 N3",
                  "  track 23 at +0x1800: 5 sectors, C11 H1 R1-5 N3\n"},
                 {"  track 24 at +0x2c60: 5 sectors, C12 H0 R1-5 N3",
                  "  track 24 at +0x2c50: 5 sectors, C12 H0 R1-5 N3\n"},
                 {"  track 25 at +0x40b0: 5 sectors, C12 H1 R1-5 N3",
                  "  track 25 at +0x40a0: 5 sectors, C12 H1 R1-5 N3\n"},
                 {"  track 26 at +0x5500: 5 sectors, C13 H0 R1-5 N3",
                  "  track 26 at +0x54f0: 5 sectors, C13 H0 R1-5 N3\n"},
                 {"  track 34 at +0x6950: 5 sectors, C17 H0 R1-5 N3",
                  "  track 34 at +0x6940: 5 sectors, C17 H0 R1-5 N3\n"},
                 {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
                  "  track 35 at +0x7d90: 5 sectors, C17 H1 R1-5 N3\n"},
             }));
}

// Header-only disks whose table entries point past a size field: where the
// report decides the file is no D88 image at all, and where it does not.
TEST(D88Info, SaysWhenAFileDoesNotLookLikeAD88Image) {
  const auto header = [](std::uint32_t size, int entriesPast) {
    DiskBuilder disk;
    disk.sizeField(size);
    for (int track = 0; track < entriesPast; ++track)
      disk.trackEntry(track, size + 1 + static_cast<std::uint32_t>(track));
    return disk.build();
  };
  const auto entryWarning = [](int track, std::uint32_t entry) {
    char line[100];
    std::snprintf(line, sizeof line, "  warning: track %d: entry 0x%x is past the disk size; the track is not read\n",
                  track, static_cast<unsigned>(entry));
    return std::string(line);
  };
  const auto warnings = [&](std::uint32_t size, int from, int to) {
    std::string lines;
    for (int track = from; track < to; ++track)
      lines += entryWarning(track, size + 1 + static_cast<std::uint32_t>(track));
    return lines;
  };
  const std::string disk0 = "disk 0 at offset 0 (0x0)\n  name: \"\"\n  media: 0x00 (2D)\n";
  const std::string kNoDisk = "result: no disk; vorindal-cut would cut nothing and exit with status 0\n";
  // A D88 of a PC disk: nine 512-byte sectors in track 0, the first a PC's boot sector.
  DiskBuilder pc;
  for (int r = 1; r <= 9; ++r) pc.addSector(0, record(0, 0, r, 2, 512));
  const Bytes pcDisk = pc.build();
  // A media byte no D88 writer uses, and a size field 10 bytes past the file's end.
  const auto otherMedia = [](Bytes image, std::uint8_t media) {
    image[0x1B] = media;
    const std::size_t size = image.size() + 10;
    for (int i = 0; i < 4; ++i) image[0x1C + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return image;
  };
  // A PNG picture's first bytes (signature, IHDR of a 640 x 400 picture)
  // and what follows them, dropped on d88info by mistake; read as a D88
  // header, the size field holds the IHDR's last bytes. (A zip is no such
  // file: it is opened as the archive it is.)
  Bytes pictureLike = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0, 0,
                       0x02, 0x80, 0, 0, 0x01, 0x90, 8, 2, 0, 0, 0, 0x5D, 0x1B, 0x3C, 0x7A};
  pictureLike.resize(8000, 0xFF);
  // A 360 KB PC disk: the boot sector's BPB (512-byte sectors, 720 of
  // them, media 0xFD), the FAT, and zeros.
  Bytes rawPc(368640, 0);
  const Bytes bpb = {0xEB, 0x3C, 0x90, 'M',  'S',  'D',  'O',  'S',  '5',  '.',  '0',  0x00, 0x02, 0x02, 0x01, 0x00,
                     0x02, 0x70, 0x00, 0xD0, 0x02, 0xFD, 0x02, 0x00, 0x09, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::copy(bpb.begin(), bpb.end(), rawPc.begin());
  rawPc[510] = 0x55;
  rawPc[511] = 0xAA;
  rawPc[512] = 0xFD;
  rawPc[513] = rawPc[514] = 0xFF;
  DiskBuilder tool = fixture::compactToolDisk();
  tool.mediaType(0x31);
  Bytes toolCutShort = tool.build();
  toolCutShort.resize(toolCutShort.size() - 10);
  // A header that makes no sense as one, and no other format's signature:
  // no disk image at all. Headers that do make sense stay D88.
  struct Case {
    const char* what;
    Bytes image;
    std::string afterFileSize;
    const char* format = "none";
  } cases[] = {
      {"a size of 0, 83 of 164 entries past it", header(0, 83),
       "disks: 0\n"
       "does not look like a D88 image: the size field (0) is not the file's size and leads to no other disk, and 83 "
       "of 164 track entries point past it\n" +
           kNoDisk},
      {"a size of 0, 82 of 164 entries past it", header(0, 82),
       "disks: 0\n"
       "does not look like a D88 image: the size field (0) is not the file's size and is smaller than a disk "
       "header\n" +
           kNoDisk},
      {"a media byte no D88 writer uses, the size field not the file's", otherMedia(pcDisk, 0x31),
       "disks: 0\n"
       "does not look like a D88 image: the size field (" +
           std::to_string(pcDisk.size() + 10) + ") is not the file's size, and the media byte (0x31) is no D88's\n" +
           kNoDisk},
      {"a PNG picture", pictureLike,
       "disks: 0\ndoes not look like a D88 image: the size field (1008426240) is not the file's size "
       "and leads to no other disk, and 164 of 164 track entries point past it\n" +
           kNoDisk},
      {"a raw PC disk: its boot sector, its FAT and nothing else", rawPc,
       "disks: 0\ndoes not look like a D88 image: the size field (0) is not the file's size and is smaller than a "
       "disk header\n" +
           kNoDisk},
      // Read as a D88 all the same, the cutter would cut it: still a disk.
      {"the tool disk with a media byte no D88 writer uses, cut short", toolCutShort,
       "disks: 1\n"
       "does not look like a D88 image: the size field (" +
           std::to_string(toolCutShort.size() + 10) +
           ") is not the file's size, and the media byte (0x31) is no D88's\n" +
           edited(kCompactReport.substr(kCompactReport.find("disk 0 at")),
                  {{"  media: 0x00 (2D)", "  media: 0x31\n"},
                   {"  size field: 37360, matches the file",
                    "  size field: 37360, but the file ends 10 bytes before the end of this disk\n"},
                   {"  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3",
                    "  track 35 at +0x7da0: 5 sectors, C17 H1 R1-5 N3\n"
                    "  warning: track 35: the file ends inside the data of record 4 (17/1/5/3)\n"}})},
      {"a D88 of a PC disk: a 512-byte sector 0/0/1", pcDisk,
       "disks: 1\n" + disk0 + "  size field: " + std::to_string(pcDisk.size()) +
           ", matches the file\n  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n"
           "  track 0 at +0x2b0: 9 sectors, C0 H0 R1-9 N2\n" +
           nothingToCut("missing"),
       "D88"},
      {"the size of the file, 164 entries past it", header(688, 164),
       "disks: 1\n" + disk0 +
           "  size field: 688, matches the file\n  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n" +
           warnings(688, 0, 164) + nothingToCut("missing"),
       "D88"},
      {"a size that leads to another disk, 83 of 164 entries past it",
       fixture::concat({header(688, 83), DiskBuilder().build()}),
       "disks: 2\n" + disk0 +
           "  size field: 688, the next disk follows\n  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n" +
           warnings(688, 0, 83) +
           "disk 1 at offset 688 (0x2b0)\n  name: \"\"\n  media: 0x00 (2D)\n  size field: 688, matches the file\n"
           "  boot sector: no X1 boot sector (0/0/1, 256 bytes)\n" +
           nothingToCut("missing"),
       "D88"},
      {"a file shorter than a disk header", Bytes(100, 0xE5),
       "disks: 0\n"
       "does not look like a D88 image: its 100 bytes do not hold a 688-byte disk header\n"
       "result: no disk; vorindal-cut would cut nothing and exit with status 0\n"},
  };
  for (const auto& c : cases) {
    const fixture::RunResult result = runOn(c.image);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.out, "image: \"disk.d88\"\nformat: " + std::string(c.format) +
                              "\nfile size: " + std::to_string(c.image.size()) + "\n" + c.afterFileSize)
        << c.what;
  }
}

// Input that cannot be positioned, through the shell: the report is the
// one on the same file by path, bar the name line, and nothing else changes.
// POSIX only: a shell and, for the FIFO, mkfifo.
void expectTheFilesReportThrough(const char* how, const std::string& command, const std::string& name) {
#if defined(_WIN32)
  // A skip in this function returns only from here, which is enough because the tests call it as
  // their last step.
  GTEST_SKIP() << "no POSIX shell to make " << how << " with on Windows";
#endif
  if (!std::filesystem::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh to make " << how << " with";
  const std::string program = fixture::shellWordFor(kProgram);
  std::string line = command;
  // 7 is the length of the word PROGRAM, which the command must contain: replace throws when find
  // reports no position. One occurrence is replaced.
  line.replace(line.find("PROGRAM"), 7, program);

  // A missing sector and a read error on the second disk, behind one without the signature, so the
  // reader has to move to another disk in input that it cannot go back in.
  DiskBuilder damaged = fixture::compactToolDisk();
  damaged.removeSector(24, 2);
  damaged.sector(34, 4).status = 0xB0;
  const struct {
    const char* what;
    Bytes image;
  } cases[] = {
      {"the tool disk", fixture::compactToolDisk().build()},
      {"a damaged tool disk behind another", fixture::concat({unsignedDisk().build(), damaged.build()})},
      {"a file shorter than a disk header", Bytes(100, 0xE5)},
      {"an empty file", Bytes{}},
  };
  for (const auto& c : cases) {
    // The reference comes from the same image opened by path, in a directory of its own, so only
    // the way the bytes arrive differs.
    const fixture::RunResult byPath = runOn(c.image);
    fixture::ScratchDir dir;
    fixture::writeFile(dir.file("disk.d88"), c.image);
    const fixture::RunResult through = fixture::runShellCommand(line, dir.path());
    EXPECT_EQ(through.status, byPath.status) << how << ": " << c.what;
    EXPECT_EQ(through.err, byPath.err) << how << ": " << c.what;
    // The name line shows the word the program was given, so it is the one line that may differ.
    // The edit fails the test if the report by path lacks it.
    EXPECT_EQ(through.out, edited(byPath.out, {{"image: \"disk.d88\"", "image: \"" + name + "\"\n"}}))
        << how << ": " << c.what;
    // The image must be unchanged and no other file listed, so reading from a stream leaves no
    // copy in the working directory.
    EXPECT_EQ(dir.files(), (std::map<std::string, Bytes>{{"disk.d88", c.image}})) << how << ": " << c.what;
  }
}

TEST(D88Info, ReadsAPipeAsTheFile) {
  // The pipeline's status is that of its last command, so the status compared is that of d88info
  // and not that of cat.
  expectTheFilesReportThrough("a pipe", "cat disk.d88 | PROGRAM /dev/stdin", "/dev/stdin");
}

TEST(D88Info, ReadsAFifoAsTheFile) {
#if defined(_WIN32)
  GTEST_SKIP() << "no FIFOs on Windows";
#endif
  // Asked before the helper is called, as a missing tool should skip the test and not look like a
  // wrong report.
  if (fixture::runShellCommand("command -v mkfifo", ".").status != 0) {
    GTEST_SKIP() << "no mkfifo to make a FIFO with";
  }
  // The writer is ended if d88info never opens the FIFO, so that no cat
  // waits for a reader forever.
  expectTheFilesReportThrough("a FIFO",
                              "mkfifo fifo || exit 99; cat disk.d88 > fifo & writer=$!; PROGRAM fifo; status=$?; "
                              "kill $writer 2>/dev/null; exit $status",
                              "fifo");
}

}  // namespace
