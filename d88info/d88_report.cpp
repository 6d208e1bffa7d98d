#include "d88_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>

#include "report_facts.h"
#include "report_forms.h"

namespace {

// Longest ID list printed for an irregular track before it is summarised.
constexpr int kMaxListedIds = 32;
// A file at the spool bound is shown in MiB, which the bound is a whole number of.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

const char* mediaLabel(int media) {
  switch (media) {
    case kMedia2D: return " (2D)";
    case kMedia2DD: return " (2DD)";
    case kMedia2HD: return " (2HD)";
    default: return "";
  }
}

void printName(const std::string& name, std::FILE* out) {
  std::fputc('"', out);
  for (const char ch : name) {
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

// Regular: one C, H and N, R rising by one, every count equal to the number
// of records, every data size the nominal one, and the walk ended by its count.
// Plain as well: no status, no deleted mark and one density throughout, so
// that one density mark after the compact form speaks for every sector.
bool isRegularAndPlain(const TrackFacts& track) {
  const D88Image::TrackWalk& walk = track.walk;
  if (walk.end != D88Image::WalkEnd::kCountReached || walk.sectors == 0) return false;
  const D88Image::SectorInfo& first = track.records[0];
  for (int i = 0; i < walk.sectors; ++i) {
    const D88Image::SectorInfo& record = track.records[i];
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
  std::fprintf(out, "  track %d at +0x%" PRIx32 ": %d sector%s", track.index, track.entry, sectors,
               sectors == 1 ? "" : "s");
  if (isRegularAndPlain(track)) {
    const D88Image::SectorInfo& first = track.records[0];
    std::fprintf(out, ", C%d H%d R%d", first.c, first.h, first.r);
    if (sectors > 1) std::fprintf(out, "-%d", first.r + sectors - 1);
    std::fprintf(out, " N%d", first.n);
    printMarks(first, out);
    std::fputc('\n', out);
    return;
  }
  if (sectors > 0) std::fputc(':', out);
  const int shown = std::min(track.listed, kMaxListedIds);
  for (int i = 0; i < shown; ++i) {
    const D88Image::SectorInfo& record = track.records[i];
    std::fputc(' ', out);
    printId(record, out);
    if (record.dataSize != D88Image::nominalLength(record.n)) std::fprintf(out, "(%u)", record.dataSize);
    printMarks(record, out);
  }
  if (sectors > shown) std::fprintf(out, " +%d more", sectors - shown);
  std::fputc('\n', out);
}

void printWarnings(const std::vector<std::string>& warnings, std::FILE* out) {
  for (const std::string& warning : warnings) std::fprintf(out, "  warning: %s\n", warning.c_str());
}

void printSector(const SectorCheck& sector, std::FILE* out) {
  std::fprintf(out, "    track %d %d/%d/%d/%d: ", sector.track, sector.c, sector.h, sector.r, sector.n);
  switch (sector.state) {
    case SectorCheck::State::kMissing: std::fputs("missing\n", out); return;
    case SectorCheck::State::kPresent: std::fputs("present", out); break;
    case SectorCheck::State::kShort:
      if (sector.dataSize < sector.step) {
        std::fprintf(out, "short: holds %u of %d bytes", unsigned{sector.dataSize}, sector.step);
      } else {
        std::fprintf(out, "short: the file ends after %d of %d bytes", sector.got, sector.step);
      }
      break;
  }
  if (sector.readErrorWords != nullptr) std::fprintf(out, ", read error recorded (%s)", sector.readErrorWords);
  std::fputc('\n', out);
}

constexpr char kNotRecognised[] = "result: not recognised; vorindal-cut would cut nothing and exit with status 0\n";

// The report as people read it: plain ASCII, one fact per line.
class TextReport : public ReportSink {
 public:
  explicit TextReport(std::FILE* out) : out_(out) {}

  void image(const ImageFacts& facts) override {
    const ImageRecognition& recognition = *facts.recognition;
    decoded_ = recognition.kind == ImageRecognition::Kind::kDecoded;
    std::fputs("image: ", out_);
    if (severalReads(facts)) {
      // The disk is all of them together.
      for (std::size_t k = 0; k < facts.reads->reads.size(); ++k) {
        if (k > 0) std::fputs(", ", out_);
        printName(facts.reads->reads[k].path, out_);
      }
    } else {
      printName(facts.path, out_);
    }
    std::fprintf(out_, "\nformat: %s",
                 recognition.kind == ImageRecognition::Kind::kNone ? "none" : recognition.format.c_str());
    if (recognition.kind == ImageRecognition::Kind::kBroken) {
      std::fprintf(out_, " (carries the signature of %s but cannot be read as one: %s)", recognition.claimed.c_str(),
                   recognition.problem.c_str());
    }
    if (decoded_) {
      std::fprintf(out_, "\nfile size: %" PRIu64, recognition.inputSize);
      if (severalReads(facts)) {
        // The sizes together, and each read's.
        for (std::size_t k = 0; k < facts.reads->reads.size(); ++k) {
          std::fprintf(out_, "%s%" PRIu64, k > 0 ? " + " : " (", facts.reads->reads[k].recognition.inputSize);
        }
        std::fputc(')', out_);
      }
      // The offsets below are those of the layout, not of the file.
      std::fprintf(out_, "\nD88 layout: %" PRIu64 " bytes", facts.fileSize);
    } else if (facts.truncated) {
      std::fprintf(out_, "\nfile size: more than %" PRIu64 " (only the first %" PRIu64 " MiB read)", facts.fileSize,
                   facts.fileSize / kMiB);
    } else {
      std::fprintf(out_, "\nfile size: %" PRIu64, facts.fileSize);
    }
    std::fprintf(out_, "\ndisks: %d\n", facts.diskCount);
    if (decoded_) {
      for (const std::string& note : recognition.notes) std::fprintf(out_, "note: %s\n", note.c_str());
      for (const std::string& note : recognition.disk->notes) std::fprintf(out_, "note: %s\n", note.c_str());
    }
    if (!facts.notD88.empty()) std::fprintf(out_, "does not look like a D88 image: %s\n", facts.notD88.c_str());
    if (!facts.noSector.empty()) std::fprintf(out_, "warning: %s\n", facts.noSector.c_str());
    facts_ = facts;
    if (facts.reads != nullptr && facts.reads->relaidOut) {
      // Numbered for the source lines; one read is the image line's.
      if (severalReads(facts)) {
        for (std::size_t k = 0; k < facts.reads->reads.size(); ++k) {
          std::fprintf(out_, "read %zu: ", k + 1);
          printName(facts.reads->reads[k].path, out_);
          std::fprintf(out_, ", %s\n", facts.reads->reads[k].recognition.format.c_str());
        }
      }
      std::fprintf(out_, "%s\n", describeSources(facts.reads->sectors).c_str());
      if (anyRecovered(facts.reads->sectors)) std::fprintf(out_, "recovery: %s\n", kRecoveryOdds);
    }
  }

  void disk(const DiskFacts& facts) override {
    std::fprintf(out_, "disk %d at offset %" PRIu64 " (0x%" PRIx64 ")%s\n", facts.index, facts.offset, facts.offset,
                 decoded_ ? " in the D88 layout" : "");
    // A disk of an archive is named by its member, as the programs name an
    // image: "sample.zip:disks/ten.d88".
    if (facts.inArchive) {
      std::fputs("  member: ", out_);
      printName(memberPath(facts_.path, facts.member), out_);
      std::fputc('\n', out_);
    }
    std::fputs("  name: ", out_);
    printName(facts.name, out_);
    std::fprintf(out_, "\n  media: 0x%02x%s\n", facts.media, mediaLabel(facts.media));
    std::fprintf(out_, "  size field: %" PRIu32 "%s\n", facts.sizeField, facts.sizeNote.c_str());
    if (facts.tableEntries != kTrackCount) std::fprintf(out_, "  track table: %d entries\n", facts.tableEntries);
    std::fputs("  boot sector: ", out_);
    switch (facts.boot) {
      case DiskFacts::Boot::kCarries: std::fputs("carries the signature\n", out_); break;
      case DiskFacts::Boot::kLacks: std::fputs("does not carry the signature\n", out_); break;
      // A disk of another machine may well have a boot sector of its own
      // (a PC's, 512 bytes): what is missing is the X1's.
      case DiskFacts::Boot::kMissing:
        std::fprintf(out_, "no X1 boot sector (%d/%d/%d, %d bytes)\n", kBootC, kBootH, kBootR, kBootSectorLength);
        break;
    }
  }

  void track(const TrackFacts& facts) override {
    if (facts.read) printTrackLine(facts, out_);
    if (facts.read) printSources(facts);
    if (facts.notes != nullptr) {
      for (const std::string& note : *facts.notes)
        std::fprintf(out_, "  note: track %d: %s\n", facts.index, note.c_str());
    }
    printWarnings(facts.warnings, out_);
  }

  void diskEnd(const std::vector<std::string>& warnings) override { printWarnings(warnings, out_); }

  void check(const CheckFacts& facts) override {
    if (!facts.anyDisk) {
      std::fputs("result: no disk; vorindal-cut would cut nothing and exit with status 0\n", out_);
      return;
    }
    std::fprintf(out_, "check of disk %d as vorindal-cut reads it\n", facts.disk);
    std::fprintf(out_, "  boot sector: track %d %d/%d/%d/%d: ", kBootTrack, kBootC, kBootH, kBootR, kBootN);
    if (facts.bootFound) {
      std::fprintf(out_, "%d bytes, signature %s\n", facts.bootBytes, facts.recognised ? "found" : "not found");
    } else {
      std::fputs("missing\n", out_);
    }
    if (!facts.blocksListed) {
      std::fputs(kNotRecognised, out_);
      return;
    }
    for (const BlockCheck& block : facts.blocks) {
      const PlannedBlock& b = block.block;
      std::fprintf(out_, "  %s: %d bytes from track %d %d/%d/%d/%d: ", b.name, b.length, b.track, b.c, b.h, b.r,
                   kPlanSizeCode);
      switch (block.outcome.kind) {
        case BlockOutcome::Kind::kAllRead: std::fputs("whole", out_); break;
        case BlockOutcome::Kind::kPartial:
          std::fprintf(out_, "partial, %d of %d bytes", block.outcome.kept, block.total);
          break;
        case BlockOutcome::Kind::kNotCut: std::fputs("not cut", out_); break;
      }
      if (block.outcome.readErrorRecorded) std::fputs(", read error recorded", out_);
      std::fputc('\n', out_);
      for (const SectorCheck& sector : block.sectors) printSector(sector, out_);
    }
    if (!facts.recognised) {
      std::fputs(kNotRecognised, out_);
      return;
    }
    std::fprintf(out_, "result: %d of %zu blocks whole", facts.whole, facts.blocks.size());
    if (facts.withReadErrors > 0) std::fprintf(out_, ", %d with a read error recorded", facts.withReadErrors);
    std::fprintf(out_, "; vorindal-cut would exit with status %d\n", facts.predictedStatus);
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
      std::fprintf(out_, "  source: track %d ", facts.index);
      printId(facts.records[i], out_);
      std::fprintf(out_, ": read %d ", source.read);
      printName(facts_.reads->reads[static_cast<std::size_t>(source.read - 1)].path, out_);
      if (source.revolution >= 0) std::fprintf(out_, ", revolution %d", source.revolution + 1);
      std::fprintf(out_, ", %s", sectorMethodName(source.method));
      std::fputs(describeTrials(source).c_str(), out_);
      std::fputc('\n', out_);
    }
  }

  std::FILE* out_;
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
    }
  }
  recognition.disk = std::make_shared<const DecodedDisk>(std::move(disk));
  return recognition;
}

}  // namespace

ImageRecognition reportRecognition(const MergedReads& merged, bool asReads) {
  return asReads ? readsRecognition(merged) : merged.reads.front().recognition;
}

std::unique_ptr<ReportSink> makeReportSink(ReportForm form, std::FILE* out) {
  switch (form) {
    case ReportForm::kText: return std::make_unique<TextReport>(out);
    case ReportForm::kBrief: return makeBriefReport(out);
    case ReportForm::kJson: return makeJsonReport(out);
  }
  return nullptr;
}

void writeReport(D88Image& image, const ImageRecognition& recognition, const char* path, ReportForm form,
                 std::FILE* out, const MergedReads* reads, bool everySource) {
  const std::unique_ptr<ReportSink> sink = makeReportSink(form, out);
  gatherReport(image, path, recognition, *sink, reads, everySource);
}
