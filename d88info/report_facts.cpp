#include "report_facts.h"

#include "d88_layout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

// A walk lists at most 65,535 records: the largest sector count.
constexpr int kMaxRecords = 65535;
// Scratch, overwritten by every track; nothing in it outlives the call that
// fills it.
D88Image::SectorInfo records[kMaxRecords];
// For finding duplicate IDs: (ID << 32 | record index), sorted.
std::uint64_t idOrder[kMaxRecords];
std::uint64_t duplicateRuns[kMaxRecords / 2];
// Room for any block of the plan, and for the largest sector.
std::uint8_t blockBuffer[65536];

// The most warnings of one kind per track (and of tracks that lie past the
// end of the file, per disk) before they are counted instead: a hostile
// track may hold 65,535 records, a hostile disk 164 empty tracks.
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

std::string formatted(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  return line;
}

std::string idText(const D88Image::SectorInfo& record) {
  return formatted("%u/%u/%u/%u", unsigned{record.c}, unsigned{record.h}, unsigned{record.r}, unsigned{record.n});
}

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

std::uint32_t packedId(const D88Image::SectorInfo& record) {
  return std::uint32_t{record.c} << 24 | std::uint32_t{record.h} << 16 | std::uint32_t{record.r} << 8 | record.n;
}

// One warning per ID that occurs more than once, in the order of first
// occurrence; sorting keeps a 65,535-record track fast.
void addDuplicates(int track, int count, std::vector<std::string>& warnings) {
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
    warnings.push_back(formatted("track %d: ID %s appears %d times; the reader uses the first, record %d", track,
                                 idText(records[first]).c_str(), copies, first));
  }
  if (found > kMaxWarningsOfAKind) {
    warnings.push_back(formatted("track %d: %d more IDs appear more than once", track, found - kMaxWarningsOfAKind));
  }
}

// tracksPastEnd counts, over the disk, the tracks that lie wholly past the
// end of the file; only the first few are named.
void addTrackWarnings(TrackFacts& facts, std::uint64_t trackStart, std::uint64_t fileSize, int& tracksPastEnd) {
  const int track = facts.index;
  const D88Image::TrackWalk& walk = facts.walk;
  std::vector<std::string>& warnings = facts.warnings;
  const int count = walk.sectors;
  for (int i = 1; i < count; ++i) {
    if (records[i].sectorCount != records[0].sectorCount) {
      warnings.push_back(formatted("track %d: sector counts disagree: record 0 says %u, record %d says %u", track,
                                   records[0].sectorCount, i, records[i].sectorCount));
      break;
    }
  }
  if (walk.end == D88Image::WalkEnd::kZeroCount) {
    warnings.push_back(formatted("track %d: record %d has sector count 0; the walk ends there", track, count));
  }
  if (walk.end == D88Image::WalkEnd::kFileEnds) {
    const std::uint64_t headerAt =
        count == 0 ? trackStart : records[count - 1].headerOffset + kSectorHeaderSize + records[count - 1].dataSize;
    const bool insideHeader = headerAt < fileSize;
    if (insideHeader || count > 0 || ++tracksPastEnd <= kMaxWarningsOfAKind) {
      warnings.push_back(formatted("track %d: the file ends %s record %d", track,
                                   insideHeader ? "inside the header of" : "before", count));
    }
  }
  int cutShort = 0;
  int oddSizes = 0;
  int readErrors = 0;
  for (int i = 0; i < count; ++i) {
    const D88Image::SectorInfo& record = records[i];
    const std::uint64_t dataEnd = record.headerOffset + kSectorHeaderSize + record.dataSize;
    if (dataEnd > fileSize && ++cutShort <= kMaxWarningsOfAKind) {
      warnings.push_back(
          formatted("track %d: the file ends inside the data of record %d (%s)", track, i, idText(record).c_str()));
    }
    const std::uint32_t nominal = D88Image::nominalLength(record.n);
    if (record.dataSize != nominal && ++oddSizes <= kMaxWarningsOfAKind) {
      if (nominal == UINT32_MAX) {
        warnings.push_back(formatted("track %d: record %d (%s) holds %u data bytes; its size code is too large for any",
                                     track, i, idText(record).c_str(), record.dataSize));
      } else {
        warnings.push_back(formatted("track %d: record %d (%s) holds %u data bytes, not %" PRIu32, track, i,
                                     idText(record).c_str(), record.dataSize, nominal));
      }
    }
    const SectorStatus* status = findSectorStatus(record.status);
    if (status != nullptr && status->readError && ++readErrors <= kMaxWarningsOfAKind) {
      warnings.push_back(formatted("track %d: record %d (%s) has status 0x%02x, %s: its data is what the drive returned",
                                   track, i, idText(record).c_str(), unsigned{record.status}, status->words));
    }
  }
  if (cutShort > kMaxWarningsOfAKind) {
    warnings.push_back(formatted("track %d: the file ends inside the data of %d more records", track,
                                 cutShort - kMaxWarningsOfAKind));
  }
  if (oddSizes > kMaxWarningsOfAKind) {
    warnings.push_back(formatted("track %d: %d more records hold other than their nominal data size", track,
                                 oddSizes - kMaxWarningsOfAKind));
  }
  if (readErrors > kMaxWarningsOfAKind) {
    warnings.push_back(
        formatted("track %d: %d more records have a read-error status", track, readErrors - kMaxWarningsOfAKind));
  }
  addDuplicates(track, count, warnings);
}

// `whole` names what the disks fill: the file, or a decoded disk's D88 layout.
std::string sizeNote(D88Image& image, int disk, std::uint64_t fileSize, const char* whole) {
  const std::uint32_t size = image.diskSize();
  if (disk + 1 < image.diskCount()) return ", the next disk follows";
  const std::uint64_t offset = image.diskOffset(disk);
  const std::uint64_t behind = fileSize > offset ? fileSize - offset : 0;
  if (behind == size) return formatted(", matches %s", whole);
  if (behind < size) {
    return formatted(", but %s ends %" PRIu64 " bytes before the end of this disk", whole, size - behind);
  }
  std::string note = formatted(", and %" PRIu64 " bytes that hold no disk follow", behind - size);
  if (size < static_cast<std::uint32_t>(kDiskHeaderSize)) {
    note += " (a size below the header's own ends the scan)";
  } else if (image.diskCount() == kMaxDisks) {
    note += formatted(" (the reader counts at most %d disks)", kMaxDisks);
  }
  return note;
}

bool hasBootSector(D88Image& image) {
  D88Image::SectorInfo record{};
  return image.findSector(kBootTrack, kBootC, kBootH, kBootR, kBootN, record);
}

// Whether the selected disk would be the one vorindal-cut cuts, by the same
// test the cutter makes.
DiskFacts::Boot bootOf(D88Image& image) {
  std::uint8_t boot[kBootSectorLength] = {};
  if (bootSectorCarriesSignature(image, boot)) return DiskFacts::Boot::kCarries;
  return hasBootSector(image) ? DiskFacts::Boot::kLacks : DiskFacts::Boot::kMissing;
}

// What a decoder noted of each track, by the track index of the D88 layout;
// none for a D88 file.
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

// notD88: the header was found to make no sense as one, so its entries past
// the disk size are summarised after the first few.
void gatherDisk(D88Image& image, int disk, std::uint64_t fileSize, bool notD88, const ImageRecognition& recognition,
                const TrackNotes& notes, ReportSink& sink) {
  image.selectDisk(disk);
  DiskFacts facts{};
  facts.index = disk;
  facts.offset = image.diskOffset(disk);
  facts.name = image.diskName();
  facts.nameField.assign(reinterpret_cast<const char*>(image.diskNameField()), kDiskNameSize);
  facts.media = image.mediaType();
  facts.sizeField = image.diskSize();
  const bool decoded = recognition.kind == ImageRecognition::Kind::kDecoded;
  facts.sizeNote = sizeNote(image, disk, fileSize, decoded ? "the D88 layout" : "the file");
  facts.tableEntries = trackTableEntries(image);
  facts.boot = bootOf(image);
  sink.disk(facts);

  const int listedPastSize = notD88 ? kMaxEntryWarningsNotD88 : kTrackCount;
  int pastSize = 0;
  int tracksPastEnd = 0;
  for (int track = 0; track < facts.tableEntries; ++track) {
    TrackFacts trackFacts{track,   image.trackEntry(track), false, {0, D88Image::WalkEnd::kUnusableTrack},
                          records, {},                      disk == 0 ? notes.byIndex[track] : nullptr};
    if (trackFacts.entry == 0) {
      if (trackFacts.notes != nullptr) sink.track(trackFacts);
      continue;
    }
    if (trackFacts.entry > image.diskSize()) {
      if (++pastSize <= listedPastSize) {
        trackFacts.warnings.push_back(formatted(
            "track %d: entry 0x%" PRIx32 " is past the disk size; the track is not read", track, trackFacts.entry));
      }
      sink.track(trackFacts);
      continue;
    }
    trackFacts.read = true;
    trackFacts.walk = image.listSectorHeaders(track, records, kMaxRecords);
    addTrackWarnings(trackFacts, facts.offset + trackFacts.entry, fileSize, tracksPastEnd);
    sink.track(trackFacts);
  }
  std::vector<std::string> warnings;
  if (pastSize > listedPastSize) {
    warnings.push_back(formatted("%d more track entries are past the disk size; those tracks are not read",
                                 pastSize - listedPastSize));
  }
  if (tracksPastEnd > kMaxWarningsOfAKind) {
    warnings.push_back(
        formatted("%d more tracks start where the file has already ended", tracksPastEnd - kMaxWarningsOfAKind));
  }
  sink.diskEnd(warnings);
}

// One sector a block needs, looked up as the reader looks it up.
SectorCheck checkSector(D88Image& image, int track, int c, int h, int r, int n, int step) {
  SectorCheck sector{track, c, h, r, n, step, SectorCheck::State::kMissing, 0, 0, nullptr};
  D88Image::SectorInfo record{};
  if (!image.findSector(track, c, h, r, n, record)) return sector;
  sector.got = image.readSector(track, c, h, r, n, blockBuffer, step);
  sector.dataSize = record.dataSize;
  sector.state = sector.got >= step ? SectorCheck::State::kPresent : SectorCheck::State::kShort;
  // Only bytes that arrived can be wrong ones.
  const SectorStatus* status = findSectorStatus(record.status);
  if (sector.got > 0 && status != nullptr && status->readError) sector.readErrorWords = status->words;
  return sector;
}

// The check of the disk vorindal-cut would cut, or of disk 0 when it would
// cut none. notD88: the file was found not to look like a D88 image, so an
// unrecognised disk 0 gets no block-by-block list of sectors that are not
// there.
CheckFacts gatherCheck(D88Image& image, bool notD88) {
  CheckFacts check{};
  if (image.diskCount() == 0) return check;
  check.anyDisk = true;
  std::uint8_t boot[kBootSectorLength] = {};
  // The cutter's own choice, so that the prediction cannot drift from it; it
  // leaves that disk (or disk 0) selected with the plan's sector range.
  const int toolDisk = selectToolDisk(image, boot);
  check.recognised = toolDisk >= 0;
  check.disk = check.recognised ? toolDisk : 0;
  check.bootFound = hasBootSector(image);
  if (check.bootFound) {
    check.bootBytes = image.readSector(kBootTrack, kBootC, kBootH, kBootR, kBootN, boot, kBootSectorLength);
  }
  check.blocksListed = check.recognised || !notD88;
  if (!check.blocksListed) return check;

  PlannedBlock blocks[kPlannedBlockCount];
  const int count = planBlocks(blocks);
  for (int i = 0; i < count; ++i) {
    BlockCheck block{blocks[i], blocks[i].skip + blocks[i].length, {}, {}};
    if (block.total > static_cast<int>(sizeof blockBuffer)) continue;  // no block of the plan is this long
    const PlannedBlock& b = block.block;
    // The cutter's rule for the block, then each sector it needs, stepping
    // as the reader does; the run itself stops at the first that fails.
    block.outcome = readBlock(image, b.track, b.c, b.h, b.r, b.n, blockBuffer, block.total);
    if (block.outcome.kind == BlockOutcome::Kind::kWhole || block.outcome.kind == BlockOutcome::Kind::kReadError) {
      ++check.whole;
    }
    if (block.outcome.readErrorRecorded) ++check.withReadErrors;
    int track = b.track, c = b.c, h = b.h, r = b.r;
    for (int done = 0; done < block.total;) {
      const int length = D88Image::stepLength(b.n, block.total - done);
      block.sectors.push_back(checkSector(image, track, c, h, r, b.n, length));
      image.advanceSector(track, c, h, r);
      done += length;
    }
    check.blocks.push_back(std::move(block));
  }
  const bool allWhole = check.whole == count && check.withReadErrors == 0;
  check.predictedStatus = check.recognised && !allWhole ? 2 : 0;
  return check;
}

// Why the file plainly is something else, or nothing. A header makes no
// sense as one when its size field neither matches the file nor leads to
// another disk, and most of its track entries point past that size.
std::string notD88Reason(D88Image& image, std::uint64_t fileSize) {
  if (image.diskCount() == 0) {
    if (fileSize == 0) return "";  // an empty file is just that
    return formatted("its %" PRIu64 " bytes do not hold a %d-byte disk header", fileSize, kDiskHeaderSize);
  }
  if (image.diskCount() > 1 || !image.selectDisk(0) || image.diskSize() == fileSize) return "";
  const int entries = trackTableEntries(image);
  const int past = entriesPastSize(image);
  if (past * 2 <= entries) return "";
  return formatted("the size field (%" PRIu32
                   ") is not the file's size and leads to no other disk, and %d of %d track entries point past it",
                   image.diskSize(), past, entries);
}

}  // namespace

const char kRecoveryOdds[] =
    "a sector is called recovered when its ID and data CRCs hold for one of at most 16 candidates tried, so "
    "the chance that a wrong one passed is below 1 in 4,000";

std::vector<const SectorSource*> sourcesOfTrack(const ImageFacts& facts, int index) {
  std::vector<const SectorSource*> sources;
  if (facts.reads == nullptr || !facts.reads->relaidOut) return sources;
  for (const MergedSector& sector : facts.reads->sectors) {
    if (sector.track == index) sources.push_back(&sector.source);
  }
  return sources;
}

bool sourceIsTold(const ImageFacts& facts, const SectorSource& source) {
  return facts.everySource || (source.method != SectorMethod::kClean && source.method != SectorMethod::kNone);
}

void gatherReport(D88Image& image, const char* path, const ImageRecognition& recognition, ReportSink& sink,
                  const MergedReads* reads, bool everySource) {
  ImageFacts facts{path, recognition.format, image.fileSize(), image.spoolTruncated(), image.diskCount(), "",
                   &recognition, reads, everySource};
  facts.notD88 = notD88Reason(image, facts.fileSize);
  const bool notD88 = !facts.notD88.empty();
  sink.image(facts);
  const TrackNotes notes = trackNotesOf(recognition);
  for (int disk = 0; disk < image.diskCount(); ++disk) {
    gatherDisk(image, disk, facts.fileSize, notD88 && disk == 0, recognition, notes, sink);
  }
  sink.check(gatherCheck(image, notD88));
}
