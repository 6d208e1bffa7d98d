#include "d88_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>

#include "message_catalog.h"
#include "report_facts.h"
#include "report_forms.h"

namespace {

// Longest ID list printed for an irregular track before it is summarised.
constexpr int kMaxListedIds = 32;
// A file at the spool bound is shown in MiB, which the bound is a whole number of.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

const char* mediaLabel(int media) {
  switch (media) {
    case kMedia2D: return N_(" (2D)");
    case kMedia2DD: return N_(" (2DD)");
    case kMedia2HD: return N_(" (2HD)");
    default: return "";
  }
}

// Keeps a name on one line of plain ASCII whatever bytes it holds: a quote or backslash gets a
// backslash before it, and a byte outside 0x20 to 0x7E becomes hex, so 0x0A prints as \x0a.
void printName(const std::string& name, std::FILE* out) {
  std::fputc('"', out);
  for (const char ch : name) {
    // Where char is signed, byte 0x83 would be negative: it would fail the range test below and
    // print as ffffff83 instead of 83.
    const auto byte = static_cast<unsigned char>(ch);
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
      std::fprintf(out, tr(" [%s]"), tr(status->words));
    } else {
      std::fprintf(out, tr(" [status 0x%02x]"), unsigned{record.status});
    }
  }
  if (record.deleted == kDeletedDataMark) {
    std::fputs(tr(" [deleted]"), out);
  } else if (record.deleted != 0) {
    std::fprintf(out, tr(" [deleted-mark byte 0x%02x]"), unsigned{record.deleted});
  }
  if (record.density == kDensitySingle) {
    std::fputs(" [FM]", out);
  } else if (record.density == kDensityHigh) {
    std::fputs(" [HD]", out);
  } else if (record.density != kDensityDouble) {
    std::fprintf(out, tr(" [density 0x%02x]"), unsigned{record.density});
  }
}

// Regular: one C, H and N, R rising by one, every count equal to the number
// of records, every data size the nominal one, and the walk ended by its count.
// Plain as well: no status, no deleted mark and one density throughout, so
// that one density mark after the compact form speaks for every sector.
bool isRegularAndPlain(const TrackFacts& track) {
  const D88Image::TrackWalk& walk = track.walk;
  // An empty walk has to leave here, because the first record is read next.
  if (walk.end != D88Image::WalkEnd::kCountReached || walk.sectors == 0) return false;
  const D88Image::SectorInfo& first = track.records[0];
  for (int i = 0; i < walk.sectors; ++i) {
    const D88Image::SectorInfo& record = track.records[i];
    // R is compared with a sum taken as int, so it does not wrap: a run starting at R 254 needs
    // 254, 255, 256, and a third record with R 0 makes the track irregular.
    if (record.c != first.c || record.h != first.h || record.n != first.n || record.r != first.r + i ||
        record.sectorCount != walk.sectors || record.dataSize != D88Image::nominalLength(record.n) ||
        record.status != 0 || record.deleted != 0 || record.density != first.density) {
      return false;
    }
  }
  return true;
}

void printTrackLine(const TrackFacts& track, std::FILE* out) {
  const int sectors = track.walk.sectors;
  char entry[16];
  std::snprintf(entry, sizeof entry, "%" PRIx32, track.entry);
  std::fprintf(out, sectors == 1 ? tr("  track %d at +0x%s: %d sector") : tr("  track %d at +0x%s: %d sectors"),
               track.index, entry, sectors);
  if (isRegularAndPlain(track)) {
    const D88Image::SectorInfo& first = track.records[0];
    std::fprintf(out, tr(", C%d H%d R%d"), first.c, first.h, first.r);
    if (sectors > 1) std::fprintf(out, "-%d", first.r + sectors - 1);
    std::fprintf(out, " N%d", first.n);
    printMarks(first, out);
    std::fputc('\n', out);
    return;
  }
  if (sectors > 0) std::fputs(tr(":"), out);
  const int shown = std::min(track.listed, kMaxListedIds);
  for (int i = 0; i < shown; ++i) {
    const D88Image::SectorInfo& record = track.records[i];
    std::fputc(' ', out);
    printId(record, out);
    if (record.dataSize != D88Image::nominalLength(record.n)) std::fprintf(out, "(%u)", record.dataSize);
    printMarks(record, out);
  }
  if (sectors > shown) std::fprintf(out, tr(" +%d more"), sectors - shown);
  std::fputc('\n', out);
}

void printWarnings(const std::vector<std::string>& warnings, std::FILE* out) {
  for (const std::string& warning : warnings) std::fprintf(out, tr("  warning: %s\n"), trText(warning).c_str());
}

void printSector(const SectorCheck& sector, std::FILE* out) {
  std::fprintf(out, tr("    track %d %d/%d/%d/%d: "), sector.track, sector.c, sector.h, sector.r, sector.n);
  switch (sector.state) {
    case SectorCheck::State::kMissing: std::fputs(tr("missing\n"), out); return;
    case SectorCheck::State::kPresent: std::fputs(tr("present"), out); break;
    case SectorCheck::State::kShort:
      if (sector.dataSize < sector.step) {
        std::fprintf(out, tr("short: holds %u of %d bytes"), unsigned{sector.dataSize}, sector.step);
      } else {
        std::fprintf(out, tr("short: the file ends after %d of %d bytes"), sector.got, sector.step);
      }
      break;
  }
  if (sector.readErrorWords != nullptr) std::fprintf(out, tr(", read error recorded (%s)"), tr(sector.readErrorWords));
  std::fputc('\n', out);
}

constexpr char kNotRecognised[] = N_("result: not recognised; vorindal-cut would cut nothing and exit with status 0\n");

// The words a report uses for a number of 64 bits: printf's conversion for
// it differs between platforms, a translated format's may not.
std::string number(std::uint64_t value) { return std::to_string(value); }

std::string hexNumber(std::uint64_t value) {
  char hex[20];
  std::snprintf(hex, sizeof hex, "%" PRIx64, value);
  return hex;
}

// The report as people read it, one fact per line: plain ASCII in English,
// and in Japanese the words of the catalog in the encoding in use.
class TextReport : public ReportSink {
 public:
  TextReport(std::FILE* out, bool namesAsWords) : out_(out), namesAsWords_(namesAsWords) {}

  void image(const ImageFacts& facts) override {
    const ImageRecognition& recognition = *facts.recognition;
    decoded_ = recognition.kind == ImageRecognition::Kind::kDecoded;
    std::fputs(tr("image: "), out_);
    if (severalReads(facts)) {
      // The disk is all of them together.
      for (std::size_t k = 0; k < facts.reads->reads.size(); ++k) {
        if (k > 0) std::fputs(tr(", "), out_);
        printName(facts.reads->reads[k].path, out_);
      }
    } else {
      printName(facts.path, out_);
    }
    std::fprintf(out_, tr("\nformat: %s"),
                 recognition.kind == ImageRecognition::Kind::kNone ? tr("none") : trText(recognition.format).c_str());
    if (recognition.kind == ImageRecognition::Kind::kBroken) {
      std::fprintf(out_, tr(" (carries the signature of %s but cannot be read as one: %s)"),
                   recognition.claimed.c_str(), trText(recognition.problem).c_str());
    }
    if (decoded_) {
      std::fprintf(out_, tr("\nfile size: %s"), number(recognition.inputSize).c_str());
      if (severalReads(facts)) {
        // The sizes together, and each read's.
        for (std::size_t k = 0; k < facts.reads->reads.size(); ++k) {
          std::fprintf(out_, "%s%s", k > 0 ? " + " : tr(" ("), number(facts.reads->reads[k].recognition.inputSize).c_str());
        }
        std::fputs(tr(")"), out_);
      }
      // The offsets below are those of the layout, not of the file.
      std::fprintf(out_, tr("\nD88 layout: %s bytes"), number(facts.fileSize).c_str());
    } else if (facts.truncated) {
      std::fprintf(out_, tr("\nfile size: more than %s (only the first %s MiB read)"), number(facts.fileSize).c_str(),
                   number(facts.fileSize / kMiB).c_str());
    } else {
      std::fprintf(out_, tr("\nfile size: %s"), number(facts.fileSize).c_str());
    }
    std::fprintf(out_, tr("\ndisks: %d\n"), facts.diskCount);
    if (decoded_) {
      for (const std::string& note : recognition.notes) std::fprintf(out_, tr("note: %s\n"), trText(note).c_str());
      for (const std::string& note : recognition.disk->notes) {
        std::fprintf(out_, tr("note: %s\n"), trText(note).c_str());
      }
    }
    if (!facts.notD88.empty()) {
      std::fprintf(out_, tr("does not look like a D88 image: %s\n"), trText(facts.notD88).c_str());
    }
    if (!facts.noSector.empty()) std::fprintf(out_, tr("warning: %s\n"), trText(facts.noSector).c_str());
    facts_ = facts;
    if (facts.reads != nullptr && facts.reads->relaidOut) {
      // Numbered for the source lines; one read is the image line's.
      if (severalReads(facts)) {
        for (std::size_t k = 0; k < facts.reads->reads.size(); ++k) {
          std::fprintf(out_, tr("read %s: "), number(k + 1).c_str());
          printName(facts.reads->reads[k].path, out_);
          std::fprintf(out_, tr(", %s\n"), trText(facts.reads->reads[k].recognition.format).c_str());
        }
      }
      std::fprintf(out_, "%s\n", trText(describeSources(facts.reads->sectors)).c_str());
      if (anyRecovered(facts.reads->sectors)) std::fprintf(out_, tr("recovery: %s\n"), tr(kRecoveryOdds));
    }
  }

  void disk(const DiskFacts& facts) override {
    std::fprintf(out_, decoded_ ? tr("disk %d at offset %s (0x%s) in the D88 layout\n") : tr("disk %d at offset %s (0x%s)\n"),
                 facts.index, number(facts.offset).c_str(), hexNumber(facts.offset).c_str());
    // A disk of an archive is named by its member, as the programs name an
    // image: "sample.zip:disks/ten.d88".
    if (facts.inArchive) {
      std::fputs(tr("  member: "), out_);
      printName(memberPath(facts_.path, facts.member), out_);
      std::fputc('\n', out_);
    }
    printDiskName(facts.name);
    std::fprintf(out_, tr("\n  media: 0x%02x%s\n"), facts.media, tr(mediaLabel(facts.media)));
    std::fprintf(out_, tr("  size field: %s%s\n"), number(facts.sizeField).c_str(), trText(facts.sizeNote).c_str());
    if (facts.tableEntries != kTrackCount) std::fprintf(out_, tr("  track table: %d entries\n"), facts.tableEntries);
    std::fputs(tr("  boot sector: "), out_);
    switch (facts.boot) {
      case DiskFacts::Boot::kCarries: std::fputs(tr("carries the signature\n"), out_); break;
      case DiskFacts::Boot::kLacks: std::fputs(tr("does not carry the signature\n"), out_); break;
      // A disk of another machine may well have a boot sector of its own
      // (a PC's, 512 bytes): what is missing is the X1's.
      case DiskFacts::Boot::kMissing:
        std::fprintf(out_, tr("no X1 boot sector (%d/%d/%d, %d bytes)\n"), kBootC, kBootH, kBootR, kBootSectorLength);
        break;
    }
  }

  void track(const TrackFacts& facts) override {
    if (facts.read) printTrackLine(facts, out_);
    if (facts.read) printSources(facts);
    if (facts.notes != nullptr) {
      for (const std::string& note : *facts.notes)
        std::fprintf(out_, tr("  note: track %d: %s\n"), facts.index, trText(note).c_str());
    }
    printWarnings(facts.warnings, out_);
  }

  void diskEnd(const std::vector<std::string>& warnings) override { printWarnings(warnings, out_); }

  void check(const CheckFacts& facts) override {
    if (!facts.anyDisk) {
      std::fputs(tr("result: no disk; vorindal-cut would cut nothing and exit with status 0\n"), out_);
      return;
    }
    std::fprintf(out_, tr("check of disk %d as vorindal-cut reads it\n"), facts.disk);
    std::fprintf(out_, tr("  boot sector: track %d %d/%d/%d/%d: "), kBootTrack, kBootC, kBootH, kBootR, kBootN);
    if (facts.bootFound) {
      std::fprintf(out_, facts.recognised ? tr("%d bytes, signature found\n") : tr("%d bytes, signature not found\n"),
                   facts.bootBytes);
    } else {
      std::fputs(tr("missing\n"), out_);
    }
    if (!facts.blocksListed) {
      std::fputs(tr(kNotRecognised), out_);
      return;
    }
    for (const BlockCheck& block : facts.blocks) {
      const PlannedBlock& b = block.block;
      std::fprintf(out_, tr("  %s: %d bytes from track %d %d/%d/%d/%d: "), b.name, b.length, b.track, b.c, b.h, b.r,
                   kPlanSizeCode);
      switch (block.outcome.kind) {
        case BlockOutcome::Kind::kAllRead: std::fputs(tr("whole"), out_); break;
        case BlockOutcome::Kind::kPartial:
          std::fprintf(out_, tr("partial, %d of %d bytes"), block.outcome.kept, block.total);
          break;
        case BlockOutcome::Kind::kNotCut: std::fputs(tr("not cut"), out_); break;
      }
      if (block.outcome.readErrorRecorded) std::fputs(tr(", read error recorded"), out_);
      std::fputc('\n', out_);
      for (const SectorCheck& sector : block.sectors) printSector(sector, out_);
    }
    if (!facts.recognised) {
      std::fputs(tr(kNotRecognised), out_);
      return;
    }
    std::fprintf(out_, tr("result: %d of %d blocks whole"), facts.whole, static_cast<int>(facts.blocks.size()));
    if (facts.withReadErrors > 0) std::fprintf(out_, tr(", %d with a read error recorded"), facts.withReadErrors);
    std::fprintf(out_, tr("; vorindal-cut would exit with status %d\n"), facts.predictedStatus);
  }

 private:
  // "  source: track 34 17/0/4/3: read 2 "b.scp", revolution 1, clean".
  void printSources(const TrackFacts& facts) {
    const std::vector<const SectorSource*> sources = sourcesOfTrack(facts_, facts.index);
    for (int i = 0; i < facts.walk.sectors && static_cast<std::size_t>(i) < sources.size(); ++i) {
      const SectorSource& source = *sources[static_cast<std::size_t>(i)];
      // The summary counts the sectors read cleanly in read 1; only the
      // others have a story worth a line each.
      if (!sourceIsTold(facts_, source) || cleanInRead1(source)) continue;
      std::fprintf(out_, tr("  source: track %d "), facts.index);
      printId(facts.records[i], out_);
      std::fprintf(out_, tr(": read %d "), source.read);
      printName(facts_.reads->reads[static_cast<std::size_t>(source.read - 1)].path, out_);
      if (source.revolution >= 0) std::fprintf(out_, tr(", revolution %d"), source.revolution + 1);
      std::fprintf(out_, tr(", %s"), tr(sectorMethodName(source.method)));
      std::fputs(trText(describeTrials(source)).c_str(), out_);
      std::fputc('\n', out_);
    }
  }

  // The name line. A disk decoded from another format has no name of its
  // own, only the words its converter put in the name field ("SCP flux
  // image"): they are said as what they are, never as the disk's name. In
  // Japanese, and where the caller asks for words, so is a name field that
  // holds none; in English that stays the field's own "".
  void printDiskName(const std::string& name) {
    const bool words = namesAsWords_ || languageInUse() != Language::kEnglish;
    if (!name.empty() && isConvertersName(facts_, name)) {
      // The door's own words for where a disk came from ("from IMD") say it
      // already.
      const std::string source = name.rfind("from ", 0) == 0 ? name.substr(5) : name;
      std::fprintf(out_, tr("  name: none (read from %s)"), trText(source).c_str());
      return;
    }
    if (words && name.empty()) {
      std::fputs(tr("  name: none"), out_);
      return;
    }
    std::fputs(tr("  name: "), out_);
    printName(name, out_);
  }

  std::FILE* out_;
  bool namesAsWords_;
  bool decoded_ = false;
  ImageFacts facts_{};
};

// How a report of several reads names them: the format line says how many
// were merged and what each is; the file size is theirs together, and each
// read's notes are told with its number.
ImageRecognition readsRecognition(const MergedReads& merged) {
  ImageRecognition recognition;
  recognition.kind = ImageRecognition::Kind::kDecoded;
  DecodedDisk disk;
  const std::size_t count = merged.reads.size();
  // One read merges with nothing: its format is its own.
  if (count == 1) {
    recognition.format = merged.reads.front().recognition.format;
  } else {
    recognition.format = std::to_string(count) + " reads of one disk merged (";
    for (std::size_t k = 0; k < count; ++k) {
      recognition.format += (k > 0 ? "; " : "") + merged.reads[k].recognition.format;
    }
    recognition.format += ")";
  }
  for (std::size_t k = 0; k < count; ++k) {
    const ImageRecognition& read = merged.reads[k].recognition;
    recognition.inputSize += read.inputSize;
    const std::string prefix = count > 1 ? "read " + std::to_string(k + 1) + ": " : "";
    for (const std::string& note : read.notes) disk.notes.push_back(prefix + note);
    for (const std::string& note : read.disk->notes) disk.notes.push_back(prefix + note);
    for (const DecodedTrack& track : read.disk->tracks) {
      auto& tracks = disk.tracks;
      auto same = std::find_if(tracks.begin(), tracks.end(), [&track](const DecodedTrack& t) {
        return t.cylinder == track.cylinder && t.head == track.head;
      });
      if (same == tracks.end()) {
        tracks.emplace_back();
        same = tracks.end() - 1;
        same->cylinder = track.cylinder;
        same->head = track.head;
      }
      for (const std::string& note : track.notes) same->notes.push_back(prefix + note);
      // As many sectors as a read found there (their data is the reader's),
      // so that a track side some read found sectors in is not said to hold
      // none.
      if (same->sectors.empty()) same->sectors.resize(track.sectors.size());
    }
  }
  recognition.disk = std::make_shared<const DecodedDisk>(std::move(disk));
  return recognition;
}

}  // namespace

ImageRecognition reportRecognition(const MergedReads& merged, bool asReads) {
  // Without asReads the first read speaks for the whole merge, so there must be at least one.
  return asReads ? readsRecognition(merged) : merged.reads.front().recognition;
}

bool isConvertersName(const ImageFacts& facts, const std::string& name) {
  // What a converter put there, as the name field holds it (16 bytes at most).
  auto putThere = [&name](const ImageRecognition& recognition) {
    const std::string& words = recognition.disk->name;
    return recognition.kind == ImageRecognition::Kind::kDecoded && !name.empty() &&
           name.size() >= std::min(words.size(), static_cast<std::size_t>(kDiskNameSize)) &&
           words.compare(0, name.size(), name) == 0;
  };
  if (facts.recognition != nullptr && putThere(*facts.recognition)) return true;
  if (facts.reads == nullptr) return false;
  for (const ReadInfo& read : facts.reads->reads) {
    if (putThere(read.recognition)) return true;
  }
  return false;
}

std::unique_ptr<ReportSink> makeReportSink(ReportForm form, std::FILE* out, bool namesAsWords) {
  switch (form) {
    case ReportForm::kText: return std::make_unique<TextReport>(out, namesAsWords);
    case ReportForm::kBrief: return makeBriefReport(out);
    case ReportForm::kJson: return makeJsonReport(out);
  }
  return nullptr;
}

void writeReport(D88Image& image, const ImageRecognition& recognition, const char* path, ReportForm form,
                 std::FILE* out, const MergedReads* reads, bool everySource) {
  // Owned here and destroyed on return, so the pointers TextReport keeps are not used after this
  // call.
  const std::unique_ptr<ReportSink> sink = makeReportSink(form, out);
  gatherReport(image, path, recognition, *sink, reads, everySource);
}
