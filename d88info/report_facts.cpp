#include "report_facts.h"

#include "d88_layout.h"
#include "formatted_text.h"

#include <algorithm>
#include <cinttypes>

namespace {

// A walk lists at most 65,535 records: the largest sector count.
constexpr int kMaxRecords = 65535;

// The most warnings of one kind per track (and of tracks that lie past the
// end of the file, per disk) before they are counted instead: a hostile
// track may hold 65,535 records, a hostile disk 164 empty tracks.
constexpr int kMaxWarningsOfAKind = 8;
// Entries past the disk size listed one by one on a file that does not look
// like a D88 image at all: the rest of its "table" is noise, and a count says
// as much as a screen of it.
constexpr int kMaxEntryWarningsNotD88 = 3;

// One kind of warning: the first few are said one by one, the rest only
// counted and said as one count at the end. A hostile track may hold
// 65,535 records, a hostile disk 164 empty tracks.
class WarningCap {
 public:
  explicit WarningCap(int cap = kMaxWarningsOfAKind) : cap_(cap) {}
  // Counts one more; true when it is among the first few, to be said.
  bool say() { return ++seen_ <= cap_; }
  // The count of those not said, worded by `format` with `arguments` before
  // the count, when there are any.
  template <typename... Arguments>
  void summarise(std::vector<std::string>& warnings, const char* format, Arguments... arguments) const {
    if (seen_ > cap_) warnings.push_back(formatted(format, arguments..., seen_ - cap_));
  }

 private:
  int cap_;
  int seen_ = 0;
};

// What a report may still cost, in proportion to the size of its input, so
// that no file makes d88info run or write much longer than reading it takes:
// a hostile file may point 64 disks' 164 track entries at one track of
// 65,535 records, each walk and each listing of them costing the same again.
//   walks: sector headers the walks may still step over (the time);
//   items: tracks, listed records and warnings the forms may still be
//          handed (the output: each is at most one line, or one JSON
//          object of at most some 150 bytes).
// With a fixed allowance for small files; a real image needs a fraction of
// either (one walk per track, one item per record).
struct ReportBudget {
  std::uint64_t walks;
  std::uint64_t items;
};
constexpr std::uint64_t kFixedWalks = std::uint64_t{1} << 21;
constexpr std::uint64_t kInputBytesPerWalk = 4;
constexpr std::uint64_t kFixedItems = 6144;
constexpr std::uint64_t kInputBytesPerItem = 40;
// Records of one track a form may list (the text form lists fewer): real
// tracks hold a few dozen at most.
constexpr int kMaxListedRecords = 256;

ReportBudget budgetFor(std::uint64_t inputSize) {
  return ReportBudget{kFixedWalks + inputSize / kInputBytesPerWalk, kFixedItems + inputSize / kInputBytesPerItem};
}

// Takes up to `wanted` from `left`; returns how many it took.
std::uint64_t spend(std::uint64_t& left, std::uint64_t wanted) {
  const std::uint64_t taken = std::min(left, wanted);
  left -= taken;
  return taken;
}

std::string idText(const D88Image::SectorInfo& record) {
  return formatted("%u/%u/%u/%u", unsigned{record.c}, unsigned{record.h}, unsigned{record.r}, unsigned{record.n});
}

std::uint32_t packedId(const D88Image::SectorInfo& record) {
  return std::uint32_t{record.c} << 24 | std::uint32_t{record.h} << 16 | std::uint32_t{record.r} << 8 | record.n;
}

// One warning per ID that occurs more than once, in the order of first
// occurrence; sorting keeps a 65,535-record track fast.
void addDuplicates(int track, const D88Image::SectorInfo* records, int count, std::vector<std::string>& warnings) {
  // (ID << 32 | record index), sorted.
  std::vector<std::uint64_t> idOrder(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    idOrder[i] = std::uint64_t{packedId(records[i])} << 32 | static_cast<std::uint32_t>(i);
  std::sort(idOrder.begin(), idOrder.end());
  // Each run of one ID starts at its first record, the index being the low
  // half; keep (first record << 32 | copies) per duplicated ID.
  std::vector<std::uint64_t> duplicateRuns;
  for (int i = 0; i < count;) {
    int j = i + 1;
    while (j < count && idOrder[j] >> 32 == idOrder[i] >> 32) ++j;
    if (j - i > 1) duplicateRuns.push_back((idOrder[i] & 0xFFFFFFFFu) << 32 | static_cast<std::uint32_t>(j - i));
    i = j;
  }
  std::sort(duplicateRuns.begin(), duplicateRuns.end());
  const int found = static_cast<int>(duplicateRuns.size());
  WarningCap duplicated;
  for (int k = 0; k < found; ++k) {
    if (!duplicated.say()) continue;
    const auto first = static_cast<int>(duplicateRuns[k] >> 32);
    const auto copies = static_cast<int>(duplicateRuns[k] & 0xFFFFFFFFu);
    warnings.push_back(formatted("track %d: ID %s appears %d times; the reader uses the first, record %d", track,
                                 idText(records[first]).c_str(), copies, first));
  }
  duplicated.summarise(warnings, "track %d: %d more IDs appear more than once", track);
}

// What the walk over the track's records says: counts that disagree, a
// count of 0 that ended the walk, or a file that ended it. tracksPastEnd
// counts, over the disk, the tracks that lie wholly past the end of the
// file; only the first few are named.
void addWalkWarnings(int track, const D88Image::SectorInfo* records, const D88Image::TrackWalk& walk,
                     std::uint64_t trackStart, std::uint64_t fileSize, WarningCap& tracksPastEnd,
                     std::vector<std::string>& warnings) {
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
    if (insideHeader || count > 0 || tracksPastEnd.say()) {
      warnings.push_back(formatted("track %d: the file ends %s record %d", track,
                                   insideHeader ? "inside the header of" : "before", count));
    }
  }
}

// What each of the track's `count` records says of itself: data the file
// cuts short, a data size other than its size code's, a read-error status;
// each kind named for the first few records, then counted.
void addRecordWarnings(int track, const D88Image::SectorInfo* records, int count, std::uint64_t fileSize,
                       std::vector<std::string>& warnings) {
  WarningCap cutShort;
  WarningCap oddSizes;
  WarningCap readErrors;
  for (int i = 0; i < count; ++i) {
    const D88Image::SectorInfo& record = records[i];
    const std::uint64_t dataEnd = record.headerOffset + kSectorHeaderSize + record.dataSize;
    if (dataEnd > fileSize && cutShort.say()) {
      warnings.push_back(
          formatted("track %d: the file ends inside the data of record %d (%s)", track, i, idText(record).c_str()));
    }
    const std::uint32_t nominal = D88Image::nominalLength(record.n);
    if (record.dataSize != nominal && oddSizes.say()) {
      if (nominal == UINT32_MAX) {
        warnings.push_back(
            formatted("track %d: record %d (%s) holds %u data bytes; its size code, %u, is too large for any sector",
                      track, i, idText(record).c_str(), record.dataSize, unsigned{record.n}));
      } else {
        warnings.push_back(formatted("track %d: record %d (%s) holds %u data bytes, not %" PRIu32, track, i,
                                     idText(record).c_str(), record.dataSize, nominal));
      }
    }
    const SectorStatus* status = findSectorStatus(record.status);
    if (status != nullptr && status->readError && readErrors.say()) {
      warnings.push_back(
          formatted("track %d: record %d (%s) has status 0x%02x, %s: its data is what the drive returned", track, i,
                    idText(record).c_str(), unsigned{record.status}, status->words));
    }
  }
  cutShort.summarise(warnings, "track %d: the file ends inside the data of %d more records", track);
  oddSizes.summarise(warnings, "track %d: %d more records hold other than their nominal data size", track);
  readErrors.summarise(warnings, "track %d: %d more records have a read-error status", track);
}

void addTrackWarnings(TrackFacts& facts, std::uint64_t trackStart, std::uint64_t fileSize, WarningCap& tracksPastEnd) {
  addWalkWarnings(facts.index, facts.records, facts.walk, trackStart, fileSize, tracksPastEnd, facts.warnings);
  addRecordWarnings(facts.index, facts.records, facts.walk.sectors, fileSize, facts.warnings);
  addDuplicates(facts.index, facts.records, facts.walk.sectors, facts.warnings);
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
  // Past the 64th disk nothing is looked at: what the bytes hold is not known.
  if (size >= static_cast<std::uint32_t>(kDiskHeaderSize) && image.diskCount() == kMaxDisks) {
    return formatted(", and the %" PRIu64 " bytes after it are not looked at (the reader counts at most %d disks)",
                     behind - size, kMaxDisks);
  }
  std::string note = formatted(", and %" PRIu64 " bytes that hold no disk follow", behind - size);
  if (size < static_cast<std::uint32_t>(kDiskHeaderSize)) note += " (a size below the header's own ends the scan)";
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
  for (const DecodedTrack& track : recognition.disk->tracks) {
    // Where the layout placed it, the first of any two at one place; a track
    // it left out is named in the image's notes.
    const int index = d88TrackIndex(track);
    if (index >= 0 && !track.notes.empty() && notes.byIndex[index] == nullptr) notes.byIndex[index] = &track.notes;
  }
  return notes;
}

// notD88: the header was found to make no sense as one, so its entries past
// the disk size are summarised after the first few. `records` has room for
// kMaxRecords, overwritten by every track.
void gatherDisk(D88Image& image, int disk, std::uint64_t fileSize, bool notD88, const ImageRecognition& recognition,
                const TrackNotes& notes, ReportBudget& budget, D88Image::SectorInfo* records, ReportSink& sink) {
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
  facts.tableEntries = image.trackTableEntries();
  facts.boot = bootOf(image);
  facts.inArchive = static_cast<std::size_t>(disk) < recognition.diskMembers.size();
  if (facts.inArchive) facts.member = recognition.diskMembers[static_cast<std::size_t>(disk)];
  sink.disk(facts);

  WarningCap pastSize(notD88 ? kMaxEntryWarningsNotD88 : kTrackCount);
  WarningCap tracksPastEnd;
  // What the budget left out of this disk.
  int tracksNotLooked = 0;
  std::uint64_t recordsNotListed = 0;
  std::uint64_t warningsNotListed = 0;
  for (int track = 0; track < facts.tableEntries; ++track) {
    TrackFacts trackFacts{track, image.trackEntry(track),
                          false, {0, D88Image::WalkEnd::kUnusableTrack},
                          0,     records,
                          {},    disk == 0 ? notes.byIndex[track] : nullptr};
    if (trackFacts.entry == 0 && trackFacts.notes == nullptr) continue;
    // Each track handed over is an item; past the budget a track is not
    // walked, only counted.
    if (budget.walks == 0 || spend(budget.items, 1) == 0) {
      ++tracksNotLooked;
      continue;
    }
    if (trackFacts.entry == 0) {
      sink.track(trackFacts);
      continue;
    }
    if (trackFacts.entry > image.diskSize()) {
      if (pastSize.say()) {
        trackFacts.warnings.push_back(formatted(
            "track %d: entry 0x%" PRIx32 " is past the disk size; the track is not read", track, trackFacts.entry));
      }
    } else {
      trackFacts.read = true;
      trackFacts.walk = image.listSectorHeaders(track, records, kMaxRecords);
      spend(budget.walks, static_cast<std::uint64_t>(trackFacts.walk.sectors) + 1);
      const int listable = std::min(trackFacts.walk.sectors, kMaxListedRecords);
      trackFacts.listed = static_cast<int>(spend(budget.items, static_cast<std::uint64_t>(listable)));
      recordsNotListed += static_cast<std::uint64_t>(listable - trackFacts.listed);
      addTrackWarnings(trackFacts, facts.offset + trackFacts.entry, fileSize, tracksPastEnd);
    }
    const std::size_t kept = static_cast<std::size_t>(spend(budget.items, trackFacts.warnings.size()));
    warningsNotListed += trackFacts.warnings.size() - kept;
    trackFacts.warnings.resize(kept);
    sink.track(trackFacts);
  }
  std::vector<std::string> warnings;
  pastSize.summarise(warnings, "%d more track entries are past the disk size; those tracks are not read");
  tracksPastEnd.summarise(warnings, "%d more tracks start where the file has already ended");
  // Said whatever the budget: a few lines per disk, and at most 64 disks.
  if (tracksNotLooked > 0) {
    warnings.push_back(
        formatted("%d tracks are not looked at: a report is bounded by the size of its file", tracksNotLooked));
  }
  if (recordsNotListed > 0) {
    warnings.push_back(
        formatted("%" PRIu64 " records are not listed: a report is bounded by the size of its file", recordsNotListed));
  }
  if (warningsNotListed > 0) {
    warnings.push_back(formatted("%" PRIu64 " warnings are not listed: a report is bounded by the size of its file",
                                 warningsNotListed));
  }
  sink.diskEnd(warnings);
}

// One sector a block needs, as the plan's run found it.
SectorCheck checkOf(const SectorRead& read) {
  SectorCheck sector{read.track, read.c, read.h, read.r, read.n, read.step, SectorCheck::State::kMissing,
                     0,          0,      nullptr};
  if (!read.found) return sector;
  sector.got = read.got;
  sector.dataSize = read.dataSize;
  sector.state = sector.got >= read.step ? SectorCheck::State::kPresent : SectorCheck::State::kShort;
  // Only bytes that arrived can be wrong ones.
  const SectorStatus* status = findSectorStatus(read.status);
  if (sector.got > 0 && status != nullptr && status->readError) sector.readErrorWords = status->words;
  return sector;
}

// The check of the disk vorindal-cut would cut, or of disk 0 when it would
// cut none. notD88: the file was found not to look like a D88 image, so an
// unrecognised disk 0 gets no block-by-block list of sectors that are not
// there.
CheckFacts gatherCheck(D88Image& image, bool notD88, bool noDisk) {
  CheckFacts check{};
  if (noDisk || image.diskCount() == 0) return check;
  check.anyDisk = true;
  std::uint8_t boot[kBootSectorLength] = {};
  // The cutter's own choice, so that the prediction cannot drift from it; it
  // leaves that disk (or disk 0) selected.
  const int toolDisk = selectToolDisk(image, boot);
  check.recognised = toolDisk >= 0;
  check.disk = check.recognised ? toolDisk : 0;
  check.bootFound = hasBootSector(image);
  if (check.bootFound) {
    check.bootBytes = image.readSector(kBootTrack, kBootC, kBootH, kBootR, kBootN, boot, kBootSectorLength);
  }
  check.blocksListed = check.recognised || !notD88;
  if (!check.blocksListed) return check;

  const int count = kPlannedBlockCount;
  int cutWhole = 0;  // blocks the cutter calls whole
  // Where each block's run lands, as the cutter's lands in its buffer: room
  // for the longest block of the plan.
  int longest = 0;
  for (const PlannedBlock& b : kCuttingPlan) longest = std::max(longest, b.length);
  std::vector<std::uint8_t> blockBuffer(static_cast<std::size_t>(longest));
  for (const PlannedBlock& b : kCuttingPlan) {
    BlockCheck block{b, b.length, {}, {}};
    // The cutter's rule for the block, and each sector it needs from the
    // same run; the run itself stops at the first that fails.
    std::vector<SectorRead> reads;
    block.outcome = readBlock(image, b.track, b.c, b.h, b.r, kPlanSizeCode, blockBuffer.data(), block.total, &reads);
    if (block.outcome.kind == BlockOutcome::Kind::kAllRead) ++check.whole;
    if (block.outcome.whole()) ++cutWhole;
    if (block.outcome.readErrorRecorded) ++check.withReadErrors;
    for (const SectorRead& read : reads) block.sectors.push_back(checkOf(read));
    // The run stops at the first sector that is not all there; only the
    // sectors up to it gave bytes the file keeps.
    const bool stopped =
        block.outcome.kind == BlockOutcome::Kind::kPartial || block.outcome.kind == BlockOutcome::Kind::kNotCut;
    for (std::size_t s = 0; s < block.sectors.size(); ++s) {
      const SectorCheck& sector = block.sectors[s];
      if (block.outcome.readErrorRecorded && block.readErrorAt < 0 && sector.readErrorWords != nullptr) {
        block.readErrorAt = static_cast<int>(s);
      }
      if (sector.state != SectorCheck::State::kPresent) {
        if (stopped) block.stoppedAt = static_cast<int>(s);
        break;
      }
    }
    check.blocks.push_back(std::move(block));
  }
  check.predictedStatus = cutStatus(check.recognised, cutWhole == count);
  return check;
}

// Why the file plainly is something else, or nothing, by the reader's rule
// (D88Image::headerMakesSense).
std::string notD88Reason(D88Image& image, std::uint64_t fileSize) {
  if (image.diskCount() == 0) {
    if (fileSize == 0) return "";  // an empty file is just that
    return formatted("its %" PRIu64 " bytes do not hold a %d-byte disk header", fileSize, kDiskHeaderSize);
  }
  if (image.headerMakesSense()) return "";
  const int past = image.entriesPastSize();
  if (past * 2 > image.trackTableEntries()) {
    return formatted("the size field (%" PRIu32
                     ") is not the file's size and leads to no other disk, and %d of %d track entries point past it",
                     image.diskSize(), past, image.trackTableEntries());
  }
  if (image.diskSize() < static_cast<std::uint32_t>(kDiskHeaderSize)) {
    return formatted("the size field (%" PRIu32 ") is not the file's size and is smaller than a disk header",
                     image.diskSize());
  }
  // What is left of the reader's rule: a media byte no D88 writer uses.
  return formatted("the size field (%" PRIu32 ") is not the file's size, and the media byte (0x%02x) is no D88's",
                   image.diskSize(), static_cast<unsigned>(image.mediaType()));
}

// A file that is no format's, read as a D88 all the same, whose disks none
// carry the signature: no disk image, and none of the disks the reader's
// scan of its bytes turns up is one. One that does carry it is still a disk
// the cutter cuts, and is shown.
bool holdsNoDisk(D88Image& image, const ImageRecognition& recognition) {
  if (recognition.kind != ImageRecognition::Kind::kNone) return false;
  std::uint8_t boot[kBootSectorLength] = {};
  return selectToolDisk(image, boot) < 0;
}

}  // namespace

std::string memberPath(const std::string& path, const std::string& member) {
  return member.empty() ? path : path + ":" + member;
}

const char kRecoveryOdds[] =
    "a sector is called recovered when its ID CRC held and exactly one distinct candidate holds its data CRC; "
    "each candidate checked is a trial that a wrong one passes once in 65,536, at most 16 are made for a "
    "sector, and each recovered sector says the odds its own trials leave";

std::vector<const SectorSource*> sourcesOfTrack(const ImageFacts& facts, int index) {
  std::vector<const SectorSource*> sources;
  if (facts.reads == nullptr || !facts.reads->relaidOut) return sources;
  for (const MergedSector& sector : facts.reads->sectors) {
    if (sector.track == index) sources.push_back(&sector.source);
  }
  return sources;
}

bool severalReads(const ImageFacts& facts) {
  return facts.everySource && facts.reads != nullptr && facts.reads->reads.size() > 1;
}

bool cleanInRead1(const SectorSource& source) { return source.method == SectorMethod::kClean && source.read == 1; }

bool sourceIsTold(const ImageFacts& facts, const SectorSource& source) {
  return facts.everySource || sourceIsRecovered(source) || source.ambiguous;
}

void gatherReport(D88Image& image, const char* path, const ImageRecognition& recognition, ReportSink& sink,
                  const MergedReads* reads, bool everySource) {
  ImageFacts facts{
      path,  recognition.format, image.fileSize(), image.spoolTruncated(), image.diskCount(), "", &recognition,
      reads, everySource, noSectorFound(recognition)};
  facts.notD88 = notD88Reason(image, facts.fileSize);
  const bool notD88 = !facts.notD88.empty();
  const bool noDisk = holdsNoDisk(image, recognition);
  if (noDisk) facts.diskCount = 0;
  sink.image(facts);
  const TrackNotes notes = trackNotesOf(recognition);
  // In proportion to what was read: the input itself, not a decoded disk's
  // layout of it.
  const bool decoded = recognition.kind == ImageRecognition::Kind::kDecoded;
  ReportBudget budget = budgetFor(decoded ? recognition.inputSize : facts.fileSize);
  // Each track's records as its walk lists them, for the one call that
  // hands the track to the sink.
  std::vector<D88Image::SectorInfo> records(kMaxRecords);
  for (int disk = 0; disk < facts.diskCount; ++disk) {
    gatherDisk(image, disk, facts.fileSize, notD88 && disk == 0, recognition, notes, budget, records.data(), sink);
  }
  sink.check(gatherCheck(image, notD88, noDisk));
}

CheckFacts gatherCheckAlone(D88Image& image, const ImageRecognition& recognition) {
  const bool notD88 = !notD88Reason(image, image.fileSize()).empty();
  return gatherCheck(image, notD88, holdsNoDisk(image, recognition));
}
