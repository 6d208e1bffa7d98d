#include "d88_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "cutting_plan.h"

namespace {

// A walk lists at most 65,535 records: the largest sector count.
constexpr int kMaxRecords = 65535;
D88Image::SectorInfo records[kMaxRecords];
// Scratch for finding duplicate IDs: (ID << 32 | record index), sorted.
std::uint64_t idOrder[kMaxRecords];
std::uint64_t duplicateRuns[kMaxRecords / 2];
// Room for any block of the plan, and for the largest sector.
std::uint8_t blockBuffer[65536];

// Longest ID list printed for an irregular track before it is summarised,
// and the most warnings of one kind per track before they are counted
// instead: a hostile track may hold 65,535 records.
constexpr int kMaxListedIds = 32;
constexpr int kMaxWarningsOfAKind = 8;

const char* mediaLabel(int media) {
  switch (media) {
    case 0x00: return " (2D)";
    case 0x10: return " (2DD)";
    case 0x20: return " (2HD)";
    default: return "";
  }
}

void printName(const char* name, std::FILE* out) {
  std::fputc('"', out);
  for (const char* p = name; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\') {
      std::fprintf(out, "\\%c", byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      std::fputc(byte, out);
    } else {
      std::fprintf(out, "\\x%02x", byte);
    }
  }
  std::fputc('"', out);
}

void printId(const D88Image::SectorInfo& record, std::FILE* out) {
  std::fprintf(out, "%u/%u/%u/%u", unsigned{record.c}, unsigned{record.h}, unsigned{record.r}, unsigned{record.n});
}

std::uint32_t packedId(const D88Image::SectorInfo& record) {
  return std::uint32_t{record.c} << 24 | std::uint32_t{record.h} << 16 | std::uint32_t{record.r} << 8 | record.n;
}

// One warning per ID that occurs more than once, in the order of first
// occurrence; sorting keeps a 65,535-record track fast.
void printDuplicates(int track, int count, std::FILE* out) {
  for (int i = 0; i < count; ++i) idOrder[i] = std::uint64_t{packedId(records[i])} << 32 | static_cast<std::uint32_t>(i);
  std::sort(idOrder, idOrder + count);
  // Each run of one ID starts at its first record, the index being the low
  // half; keep (first record << 32 | copies) per duplicated ID.
  int found = 0;
  for (int i = 0; i < count;) {
    int j = i + 1;
    while (j < count && idOrder[j] >> 32 == idOrder[i] >> 32) ++j;
    if (j - i > 1) duplicateRuns[found++] = (idOrder[i] & 0xFFFFFFFFu) << 32 | static_cast<std::uint32_t>(j - i);
    i = j;
  }
  std::sort(duplicateRuns, duplicateRuns + found);
  for (int k = 0; k < found && k < kMaxWarningsOfAKind; ++k) {
    const auto first = static_cast<int>(duplicateRuns[k] >> 32);
    const auto copies = static_cast<int>(duplicateRuns[k] & 0xFFFFFFFFu);
    std::fprintf(out, "  warning: track %d: ID ", track);
    printId(records[first], out);
    std::fprintf(out, " appears %d times; the reader uses the first, record %d\n", copies, first);
  }
  if (found > kMaxWarningsOfAKind) {
    std::fprintf(out, "  warning: track %d: %d more IDs appear more than once\n", track, found - kMaxWarningsOfAKind);
  }
}

// Regular: one C, H and N, R rising by one, every count equal to the number
// of records, every data size the nominal one, and the walk ended by its count.
bool isRegular(const D88Image::TrackWalk& walk) {
  if (walk.end != D88Image::WalkEnd::kCountReached || walk.sectors == 0) return false;
  const D88Image::SectorInfo& first = records[0];
  for (int i = 0; i < walk.sectors; ++i) {
    const D88Image::SectorInfo& record = records[i];
    if (record.c != first.c || record.h != first.h || record.n != first.n || record.r != first.r + i ||
        record.sectorCount != walk.sectors || record.dataSize != D88Image::nominalLength(record.n)) {
      return false;
    }
  }
  return true;
}

void printTrackLine(int track, std::uint32_t entry, const D88Image::TrackWalk& walk, std::FILE* out) {
  std::fprintf(out, "  track %d at +0x%" PRIx32 ": %d sector%s", track, entry, walk.sectors,
               walk.sectors == 1 ? "" : "s");
  if (isRegular(walk)) {
    const D88Image::SectorInfo& first = records[0];
    std::fprintf(out, ", C%d H%d R%d", first.c, first.h, first.r);
    if (walk.sectors > 1) std::fprintf(out, "-%d", first.r + walk.sectors - 1);
    std::fprintf(out, " N%d\n", first.n);
    return;
  }
  if (walk.sectors > 0) std::fputc(':', out);
  for (int i = 0; i < walk.sectors && i < kMaxListedIds; ++i) {
    std::fputc(' ', out);
    printId(records[i], out);
    if (records[i].dataSize != D88Image::nominalLength(records[i].n)) std::fprintf(out, "(%u)", records[i].dataSize);
  }
  if (walk.sectors > kMaxListedIds) std::fprintf(out, " +%d more", walk.sectors - kMaxListedIds);
  std::fputc('\n', out);
}

void printTrackWarnings(int track, std::uint64_t trackStart, const D88Image::TrackWalk& walk, std::uintmax_t fileSize,
                        std::FILE* out) {
  const int count = walk.sectors;
  for (int i = 1; i < count; ++i) {
    if (records[i].sectorCount != records[0].sectorCount) {
      std::fprintf(out, "  warning: track %d: sector counts disagree: record 0 says %u, record %d says %u\n", track,
                   records[0].sectorCount, i, records[i].sectorCount);
      break;
    }
  }
  if (walk.end == D88Image::WalkEnd::kZeroCount) {
    std::fprintf(out, "  warning: track %d: record %d has sector count 0; the walk ends there\n", track, count);
  }
  if (walk.end == D88Image::WalkEnd::kFileEnds) {
    const std::uint64_t headerAt =
        count == 0 ? trackStart : records[count - 1].headerOffset + kSectorHeaderSize + records[count - 1].dataSize;
    std::fprintf(out, "  warning: track %d: the file ends %s record %d\n", track,
                 headerAt < fileSize ? "inside the header of" : "before", count);
  }
  int cutShort = 0;
  int oddSizes = 0;
  for (int i = 0; i < count; ++i) {
    const D88Image::SectorInfo& record = records[i];
    const std::uint64_t dataEnd = record.headerOffset + kSectorHeaderSize + record.dataSize;
    if (dataEnd > fileSize && ++cutShort <= kMaxWarningsOfAKind) {
      std::fprintf(out, "  warning: track %d: the file ends inside the data of record %d (", track, i);
      printId(record, out);
      std::fputs(")\n", out);
    }
    if (record.dataSize != D88Image::nominalLength(record.n) && ++oddSizes <= kMaxWarningsOfAKind) {
      std::fprintf(out, "  warning: track %d: record %d (", track, i);
      printId(record, out);
      if (D88Image::nominalLength(record.n) == UINT32_MAX) {
        std::fprintf(out, ") holds %u data bytes; its size code is too large for any\n", record.dataSize);
      } else {
        std::fprintf(out, ") holds %u data bytes, not %" PRIu32 "\n", record.dataSize, D88Image::nominalLength(record.n));
      }
    }
  }
  if (cutShort > kMaxWarningsOfAKind) {
    std::fprintf(out, "  warning: track %d: the file ends inside the data of %d more records\n", track,
                 cutShort - kMaxWarningsOfAKind);
  }
  if (oddSizes > kMaxWarningsOfAKind) {
    std::fprintf(out, "  warning: track %d: %d more records hold other than their nominal data size\n", track,
                 oddSizes - kMaxWarningsOfAKind);
  }
  printDuplicates(track, count, out);
}

void printSizeField(D88Image& image, int disk, std::uintmax_t fileSize, std::FILE* out) {
  const std::uint32_t size = image.diskSize();
  std::fprintf(out, "  size field: %" PRIu32, size);
  if (disk + 1 < image.diskCount()) {
    std::fputs(", the next disk follows\n", out);
    return;
  }
  const std::uint64_t offset = image.diskOffset(disk);
  const std::uint64_t behind = fileSize > offset ? fileSize - offset : 0;
  if (behind == size) {
    std::fputs(", matches the file\n", out);
  } else if (behind < size) {
    std::fprintf(out, ", but the file ends %" PRIu64 " bytes before the end of this disk\n", size - behind);
  } else {
    std::fprintf(out, ", and %" PRIu64 " bytes that hold no disk follow", behind - size);
    if (size < static_cast<std::uint32_t>(kDiskHeaderSize)) {
      std::fputs(" (a size below the header's own ends the scan)", out);
    } else if (image.diskCount() == kMaxDisks) {
      std::fprintf(out, " (the reader counts at most %d disks)", kMaxDisks);
    }
    std::fputc('\n', out);
  }
}

void reportDisk(D88Image& image, int disk, std::uintmax_t fileSize, std::FILE* out) {
  image.selectDisk(disk);
  const std::uint64_t offset = image.diskOffset(disk);
  std::fprintf(out, "disk %d at offset %" PRIu64 " (0x%" PRIx64 ")\n", disk, offset, offset);
  std::fputs("  name: ", out);
  printName(image.diskName(), out);
  std::fprintf(out, "\n  media: 0x%02x%s\n", image.mediaType(), mediaLabel(image.mediaType()));
  printSizeField(image, disk, fileSize, out);
  for (int track = 0; track < kTrackCount; ++track) {
    const std::uint32_t entry = image.trackEntry(track);
    if (entry == 0) continue;
    if (entry > image.diskSize()) {
      std::fprintf(out, "  warning: track %d: entry 0x%" PRIx32 " is past the disk size; the track is not read\n",
                   track, entry);
      continue;
    }
    const D88Image::TrackWalk walk = image.listSectorHeaders(track, records, kMaxRecords);
    printTrackLine(track, entry, walk, out);
    printTrackWarnings(track, offset + entry, walk, fileSize, out);
  }
}

// The first record of `track` with this ID, as the reader finds it; null if
// the walk does not meet it.
const D88Image::SectorInfo* findRecord(D88Image& image, int track, int c, int h, int r, int n) {
  const D88Image::TrackWalk walk = image.listSectorHeaders(track, records, kMaxRecords);
  for (int i = 0; i < walk.sectors; ++i) {
    if (records[i].c == c && records[i].h == h && records[i].r == r && records[i].n == n) return &records[i];
  }
  return nullptr;
}

// Prints one sector a block needs; returns whether it delivers the step.
bool reportSector(D88Image& image, int track, int c, int h, int r, int n, int step, std::FILE* out) {
  std::fprintf(out, "    track %d %d/%d/%d/%d: ", track, c, h, r, n);
  const D88Image::SectorInfo* record = findRecord(image, track, c, h, r, n);
  if (record == nullptr) {
    std::fputs("missing\n", out);
    return false;
  }
  const int got = image.readSector(track, c, h, r, n, blockBuffer, step);
  if (got >= step) {
    std::fputs("present\n", out);
    return true;
  }
  if (record->dataSize < step) {
    std::fprintf(out, "short: holds %u of %d bytes\n", record->dataSize, step);
  } else {
    std::fprintf(out, "short: the file ends after %d of %d bytes\n", got, step);
  }
  return false;
}

void reportCheck(D88Image& image, std::FILE* out) {
  std::fputs("check of disk 0 as vorindal-cut reads it\n", out);
  const bool selected = image.selectDisk(0);
  image.setSectorRange(kPlanFirstSector, kPlanLastSector);
  std::uint8_t boot[kBootSectorLength] = {};
  const int got = image.readSector(kBootTrack, kBootC, kBootH, kBootR, kBootN, boot, kBootSectorLength);
  const bool recognised =
      selected && std::memcmp(boot + kBootSignatureOffset, kBootSignature, kBootSignatureLength) == 0;
  std::fprintf(out, "  boot sector: track %d %d/%d/%d/%d: ", kBootTrack, kBootC, kBootH, kBootR, kBootN);
  if (!selected) {
    std::fputs("no disk\n", out);
  } else if (findRecord(image, kBootTrack, kBootC, kBootH, kBootR, kBootN) == nullptr) {
    std::fputs("missing\n", out);
  } else {
    std::fprintf(out, "%d bytes, signature %s\n", got, recognised ? "found" : "not found");
  }

  PlannedBlock blocks[kPlannedBlockCount];
  const int count = planBlocks(blocks);
  int whole = 0;
  for (int i = 0; i < count; ++i) {
    const PlannedBlock& block = blocks[i];
    const int total = block.skip + block.length;
    if (total > static_cast<int>(sizeof blockBuffer)) continue;  // no block of the plan is this long
    std::fprintf(out, "  %s: %d bytes from track %d %d/%d/%d/%d: ", block.name, block.length, block.track, block.c,
                 block.h, block.r, block.n);
    // The block's result first, then each sector it needs, stepping as the
    // reader does; the run itself stops at the first sector that fails.
    const int delivered = image.readSectors(block.track, block.c, block.h, block.r, block.n, blockBuffer, total);
    if (delivered == total) {
      std::fputs("whole\n", out);
      ++whole;
    } else if (delivered > 0) {
      std::fprintf(out, "partial, %d of %d bytes\n", delivered, total);
    } else {
      std::fputs("not cut\n", out);
    }
    int track = block.track, c = block.c, h = block.h, r = block.r;
    for (int done = 0; done < total;) {
      const int length = D88Image::stepLength(block.n, total - done);
      reportSector(image, track, c, h, r, block.n, length, out);
      image.advanceSector(track, c, h, r);
      done += length;
    }
  }
  if (!recognised) {
    std::fputs("result: not recognised; vorindal-cut would cut nothing and exit with status 0\n", out);
  } else {
    std::fprintf(out, "result: %d of %d blocks whole; vorindal-cut would exit with status %d\n", whole, count,
                 whole == count ? 0 : 2);
  }
}

}  // namespace

void writeReport(D88Image& image, const char* path, std::uintmax_t fileSize, std::FILE* out) {
  std::fputs("image: ", out);
  printName(path, out);
  std::fprintf(out, "\nfile size: %ju\ndisks: %d\n", fileSize, image.diskCount());
  for (int disk = 0; disk < image.diskCount(); ++disk) reportDisk(image, disk, fileSize, out);
  reportCheck(image, out);
}
