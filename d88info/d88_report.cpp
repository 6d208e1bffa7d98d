#include "d88_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "cutting_plan.h"
#include "d88_layout.h"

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
// Entries past the disk size listed one by one on a file that does not look
// like a D88 image at all: the rest of its "table" is noise, and a count says
// as much as a screen of it.
constexpr int kMaxEntryWarningsNotD88 = 3;

// Some D88 writers keep a table of 160 entries and start track 0 straight
// after it. Entries 160 to 163 are then the first sector header's bytes, so
// they are neither tracks nor part of the lowest-entry test.
constexpr int kShortTrackTable = 160;
constexpr std::uint32_t kShortTableEnd = kTrackTableOffset + kShortTrackTable * kTrackEntrySize;

// Entries of the selected disk's track table that name tracks.
int trackTableEntries(const D88Image& image) {
  std::uint32_t lowest = 0;
  for (int track = 0; track < kShortTrackTable; ++track) {
    const std::uint32_t entry = image.trackEntry(track);
    if (entry != 0 && (lowest == 0 || entry < lowest)) lowest = entry;
  }
  return lowest == kShortTableEnd ? kShortTrackTable : kTrackCount;
}

// Entries of the selected disk's table that point past its size field:
// tracks the reader refuses.
int entriesPastSize(const D88Image& image) {
  int past = 0;
  const int entries = trackTableEntries(image);
  for (int track = 0; track < entries; ++track) past += image.trackEntry(track) > image.diskSize() ? 1 : 0;
  return past;
}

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

// The marks a dump records for a sector, each in brackets after its ID:
// status (by its name, or its code when it has none), deleted data mark,
// density other than double. Nothing for a plain double-density sector.
void printMarks(const D88Image::SectorInfo& record, std::FILE* out) {
  if (record.status != 0) {
    const SectorStatus* status = findSectorStatus(record.status);
    if (status != nullptr) {
      std::fprintf(out, " [%s]", status->words);
    } else {
      std::fprintf(out, " [status 0x%02x]", unsigned{record.status});
    }
  }
  if (record.deleted == kDeletedDataMark) {
    std::fputs(" [deleted]", out);
  } else if (record.deleted != 0) {
    std::fprintf(out, " [deleted-mark byte 0x%02x]", unsigned{record.deleted});
  }
  if (record.density == kDensitySingle) {
    std::fputs(" [FM]", out);
  } else if (record.density == kDensityHigh) {
    std::fputs(" [HD]", out);
  } else if (record.density != kDensityDouble) {
    std::fprintf(out, " [density 0x%02x]", unsigned{record.density});
  }
}

// What the check adds to a sector that gave bytes although the dump records
// a read error for it: those bytes are whatever the drive returned.
void printReadError(const D88Image::SectorInfo& record, std::FILE* out) {
  const SectorStatus* status = findSectorStatus(record.status);
  if (status != nullptr && status->readError) std::fprintf(out, ", read error recorded (%s)", status->words);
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
// Plain as well: no status, no deleted mark and one density throughout, so
// that one density mark after the compact form speaks for every sector.
bool isRegularAndPlain(const D88Image::TrackWalk& walk) {
  if (walk.end != D88Image::WalkEnd::kCountReached || walk.sectors == 0) return false;
  const D88Image::SectorInfo& first = records[0];
  for (int i = 0; i < walk.sectors; ++i) {
    const D88Image::SectorInfo& record = records[i];
    if (record.c != first.c || record.h != first.h || record.n != first.n || record.r != first.r + i ||
        record.sectorCount != walk.sectors || record.dataSize != D88Image::nominalLength(record.n) ||
        record.status != 0 || record.deleted != 0 || record.density != first.density) {
      return false;
    }
  }
  return true;
}

void printTrackLine(int track, std::uint32_t entry, const D88Image::TrackWalk& walk, std::FILE* out) {
  std::fprintf(out, "  track %d at +0x%" PRIx32 ": %d sector%s", track, entry, walk.sectors,
               walk.sectors == 1 ? "" : "s");
  if (isRegularAndPlain(walk)) {
    const D88Image::SectorInfo& first = records[0];
    std::fprintf(out, ", C%d H%d R%d", first.c, first.h, first.r);
    if (walk.sectors > 1) std::fprintf(out, "-%d", first.r + walk.sectors - 1);
    std::fprintf(out, " N%d", first.n);
    printMarks(first, out);
    std::fputc('\n', out);
    return;
  }
  if (walk.sectors > 0) std::fputc(':', out);
  for (int i = 0; i < walk.sectors && i < kMaxListedIds; ++i) {
    std::fputc(' ', out);
    printId(records[i], out);
    if (records[i].dataSize != D88Image::nominalLength(records[i].n)) std::fprintf(out, "(%u)", records[i].dataSize);
    printMarks(records[i], out);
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
  int readErrors = 0;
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
    const SectorStatus* status = findSectorStatus(record.status);
    if (status != nullptr && status->readError && ++readErrors <= kMaxWarningsOfAKind) {
      std::fprintf(out, "  warning: track %d: record %d (", track, i);
      printId(record, out);
      std::fprintf(out, ") has status 0x%02x, %s: its data is what the drive returned\n", unsigned{record.status},
                   status->words);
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
  if (readErrors > kMaxWarningsOfAKind) {
    std::fprintf(out, "  warning: track %d: %d more records have a read-error status\n", track,
                 readErrors - kMaxWarningsOfAKind);
  }
  printDuplicates(track, count, out);
}

// `whole` names what the disks fill: the file, or a decoded disk's D88 layout.
void printSizeField(D88Image& image, int disk, std::uintmax_t fileSize, const char* whole, std::FILE* out) {
  const std::uint32_t size = image.diskSize();
  std::fprintf(out, "  size field: %" PRIu32, size);
  if (disk + 1 < image.diskCount()) {
    std::fputs(", the next disk follows\n", out);
    return;
  }
  const std::uint64_t offset = image.diskOffset(disk);
  const std::uint64_t behind = fileSize > offset ? fileSize - offset : 0;
  if (behind == size) {
    std::fprintf(out, ", matches %s\n", whole);
  } else if (behind < size) {
    std::fprintf(out, ", but %s ends %" PRIu64 " bytes before the end of this disk\n", whole, size - behind);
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

// The first record of `track` with this ID, as the reader finds it; null if
// the walk does not meet it.
const D88Image::SectorInfo* findRecord(D88Image& image, int track, int c, int h, int r, int n) {
  const D88Image::TrackWalk walk = image.listSectorHeaders(track, records, kMaxRecords);
  for (int i = 0; i < walk.sectors; ++i) {
    if (records[i].c == c && records[i].h == h && records[i].r == r && records[i].n == n) return &records[i];
  }
  return nullptr;
}

// Whether the selected disk would be the one vorindal-cut cuts, by the same
// test the cutter makes.
void printBootSignature(D88Image& image, std::FILE* out) {
  std::uint8_t boot[kBootSectorLength] = {};
  std::fputs("  boot sector: ", out);
  if (bootSectorCarriesSignature(image, boot)) {
    std::fputs("carries the signature\n", out);
  } else if (findRecord(image, kBootTrack, kBootC, kBootH, kBootR, kBootN) == nullptr) {
    std::fputs("missing\n", out);
  } else {
    std::fputs("does not carry the signature\n", out);
  }
}

// What a decoder noted of each track, by the track index of the D88 layout;
// empty for a D88 file.
struct TrackNotes {
  const std::vector<std::string>* byIndex[kTrackCount] = {};
};

TrackNotes trackNotesOf(const ImageRecognition& recognition) {
  TrackNotes notes;
  if (recognition.kind != ImageRecognition::Kind::kDecoded) return notes;
  for (const DecodedTrack& track : recognition.disk.tracks) {
    // Where the layout placed it, the first of any two at one place; a track
    // it left out is named in the image's notes.
    const int index = d88TrackIndex(track);
    if (index >= 0 && !track.notes.empty() && notes.byIndex[index] == nullptr) notes.byIndex[index] = &track.notes;
  }
  return notes;
}

void printTrackNotes(int track, const TrackNotes& notes, std::FILE* out) {
  if (notes.byIndex[track] == nullptr) return;
  for (const std::string& note : *notes.byIndex[track]) std::fprintf(out, "  note: track %d: %s\n", track, note.c_str());
}

// notD88: the header was found to make no sense as one, so its entries past
// the disk size are summarised after the first few. decoded: the disk is a
// decoded one's D88 layout, and offsets are said to be in it.
void reportDisk(D88Image& image, int disk, std::uintmax_t fileSize, bool notD88, bool decoded,
                const TrackNotes& notes, std::FILE* out) {
  image.selectDisk(disk);
  const std::uint64_t offset = image.diskOffset(disk);
  std::fprintf(out, "disk %d at offset %" PRIu64 " (0x%" PRIx64 ")%s\n", disk, offset, offset,
               decoded ? " in the D88 layout" : "");
  std::fputs("  name: ", out);
  printName(image.diskName(), out);
  std::fprintf(out, "\n  media: 0x%02x%s\n", image.mediaType(), mediaLabel(image.mediaType()));
  printSizeField(image, disk, fileSize, decoded ? "the D88 layout" : "the file", out);
  const int entries = trackTableEntries(image);
  if (entries != kTrackCount) std::fprintf(out, "  track table: %d entries\n", entries);
  printBootSignature(image, out);
  const int listedPastSize = notD88 ? kMaxEntryWarningsNotD88 : kTrackCount;
  int pastSize = 0;
  for (int track = 0; track < entries; ++track) {
    const std::uint32_t entry = image.trackEntry(track);
    if (entry == 0) {
      // A track where a decoder found no sector has notes but no records.
      printTrackNotes(track, notes, out);
      continue;
    }
    if (entry > image.diskSize()) {
      if (++pastSize <= listedPastSize) {
        std::fprintf(out, "  warning: track %d: entry 0x%" PRIx32 " is past the disk size; the track is not read\n",
                     track, entry);
      }
      continue;
    }
    const D88Image::TrackWalk walk = image.listSectorHeaders(track, records, kMaxRecords);
    printTrackLine(track, entry, walk, out);
    printTrackNotes(track, notes, out);
    printTrackWarnings(track, offset + entry, walk, fileSize, out);
  }
  if (pastSize > listedPastSize) {
    std::fprintf(out, "  warning: %d more track entries are past the disk size; those tracks are not read\n",
                 pastSize - listedPastSize);
  }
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
    std::fputs("present", out);
    printReadError(*record, out);
    std::fputc('\n', out);
    return true;
  }
  if (record->dataSize < step) {
    std::fprintf(out, "short: holds %u of %d bytes", record->dataSize, step);
  } else {
    std::fprintf(out, "short: the file ends after %d of %d bytes", got, step);
  }
  // Only bytes that arrived can be wrong ones.
  if (got > 0) printReadError(*record, out);
  std::fputc('\n', out);
  return false;
}

// The check of the disk vorindal-cut would cut, or of disk 0 when it would
// cut none; needs at least one disk. notD88: the file was found not to look
// like a D88 image, so an unrecognised disk 0 gets no block-by-block list of
// sectors that are not there.
void reportCheck(D88Image& image, bool notD88, std::FILE* out) {
  std::uint8_t boot[kBootSectorLength] = {};
  // The cutter's own choice, so that the prediction cannot drift from it; it
  // leaves that disk (or disk 0) selected with the plan's sector range.
  const int toolDisk = selectToolDisk(image, boot);
  const bool recognised = toolDisk >= 0;
  std::fprintf(out, "check of disk %d as vorindal-cut reads it\n", recognised ? toolDisk : 0);
  std::fprintf(out, "  boot sector: track %d %d/%d/%d/%d: ", kBootTrack, kBootC, kBootH, kBootR, kBootN);
  if (findRecord(image, kBootTrack, kBootC, kBootH, kBootR, kBootN) == nullptr) {
    std::fputs("missing\n", out);
  } else {
    const int got = image.readSector(kBootTrack, kBootC, kBootH, kBootR, kBootN, boot, kBootSectorLength);
    std::fprintf(out, "%d bytes, signature %s\n", got, recognised ? "found" : "not found");
  }
  if (notD88 && !recognised) {
    std::fputs("result: not recognised; vorindal-cut would cut nothing and exit with status 0\n", out);
    return;
  }

  PlannedBlock blocks[kPlannedBlockCount];
  const int count = planBlocks(blocks);
  int whole = 0;
  int withReadErrors = 0;
  for (int i = 0; i < count; ++i) {
    const PlannedBlock& block = blocks[i];
    const int total = block.skip + block.length;
    if (total > static_cast<int>(sizeof blockBuffer)) continue;  // no block of the plan is this long
    std::fprintf(out, "  %s: %d bytes from track %d %d/%d/%d/%d: ", block.name, block.length, block.track, block.c,
                 block.h, block.r, block.n);
    // The block's result first, then each sector it needs, stepping as the
    // reader does; the run itself stops at the first sector that fails.
    const D88Image::SectorRun run =
        image.readSectorRun(block.track, block.c, block.h, block.r, block.n, blockBuffer, total);
    if (run.whole == total) {
      std::fputs("whole", out);
      ++whole;
    } else if (run.whole > 0) {
      std::fprintf(out, "partial, %d of %d bytes", run.whole, total);
    } else {
      std::fputs("not cut", out);
    }
    // A block that is not cut at all is not written, so nothing of it can be
    // wrong; any other is damaged when a sector it took bytes from is.
    if (run.whole > 0 && run.readErrorRecorded) {
      std::fputs(", read error recorded", out);
      ++withReadErrors;
    }
    std::fputc('\n', out);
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
    return;
  }
  std::fprintf(out, "result: %d of %d blocks whole", whole, count);
  if (withReadErrors > 0) std::fprintf(out, ", %d with a read error recorded", withReadErrors);
  std::fprintf(out, "; vorindal-cut would exit with status %d\n", whole == count && withReadErrors == 0 ? 0 : 2);
}

// One line right after the disk count when the file is plainly something
// else; true when it was printed. A header makes no sense as one when its
// size field neither matches the file nor leads to another disk, and most
// of its track entries point past that size.
bool reportNotD88(D88Image& image, std::uintmax_t fileSize, std::FILE* out) {
  if (image.diskCount() == 0) {
    if (fileSize == 0) return false;  // an empty file is just that
    std::fprintf(out, "does not look like a D88 image: its %ju bytes do not hold a %d-byte disk header\n", fileSize,
                 kDiskHeaderSize);
    return true;
  }
  if (image.diskCount() > 1 || !image.selectDisk(0) || image.diskSize() == fileSize) return false;
  const int entries = trackTableEntries(image);
  const int past = entriesPastSize(image);
  if (past * 2 <= entries) return false;
  std::fprintf(out,
               "does not look like a D88 image: the size field (%" PRIu32
               ") is not the file's size and leads to no other disk, and %d of %d track entries point past it\n",
               image.diskSize(), past, entries);
  return true;
}

// The container, as the door recognised it; for a decoded disk also the
// length of its D88 layout, which the offsets below are counted in.
void printFormat(const ImageRecognition& recognition, std::uintmax_t fileSize, std::FILE* out) {
  std::fprintf(out, "format: %s", recognition.format.c_str());
  if (recognition.kind == ImageRecognition::Kind::kBroken) {
    std::fprintf(out, " (carries the signature of %s but cannot be read as one: %s)", recognition.claimed.c_str(),
                 recognition.problem.c_str());
  }
  if (recognition.kind != ImageRecognition::Kind::kDecoded) {
    std::fprintf(out, "\nfile size: %ju\n", fileSize);
    return;
  }
  std::fprintf(out, "\nfile size: %" PRIu64 "\nD88 layout: %ju bytes\n", recognition.inputSize, fileSize);
}

}  // namespace

void writeReport(D88Image& image, const char* path, std::uintmax_t fileSize, const ImageRecognition& recognition,
                 std::FILE* out) {
  std::fputs("image: ", out);
  printName(path, out);
  std::fputc('\n', out);
  printFormat(recognition, fileSize, out);
  std::fprintf(out, "disks: %d\n", image.diskCount());
  const bool decoded = recognition.kind == ImageRecognition::Kind::kDecoded;
  if (decoded) {
    for (const std::string& note : recognition.disk.notes) std::fprintf(out, "note: %s\n", note.c_str());
  }
  const TrackNotes notes = trackNotesOf(recognition);
  const bool notD88 = reportNotD88(image, fileSize, out);
  for (int disk = 0; disk < image.diskCount(); ++disk) {
    reportDisk(image, disk, fileSize, notD88 && disk == 0, decoded, notes, out);
  }
  if (image.diskCount() == 0) {
    std::fputs("result: no disk; vorindal-cut would cut nothing and exit with status 0\n", out);
    return;
  }
  reportCheck(image, notD88, out);
}
