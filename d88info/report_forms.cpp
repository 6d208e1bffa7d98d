#include "report_forms.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "d88_report.h"
#include "sector_recovery.h"
#include "shift_jis_text.h"
#include "shown_name.h"
#include "utf8.h"

namespace {

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, well-formed UTF-8 kept, and each byte that is not part of it
// replaced by U+FFFD, so that the output is valid UTF-8 whatever the input.
// Tells through `replaced` whether any byte was.
std::string jsonString(const std::string& text, bool* replaced = nullptr) {
  // The flag is only ever set to true, never cleared, so a caller that passes one must start it at
  // false.
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = bytes[i];
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned{byte});
      out += escape;
      ++i;
    } else if (const std::size_t length = utf8SequenceLength(bytes + i, text.size() - i); length > 0) {
      // The helper is given the count of bytes left, so a sequence cut off by the end of the text
      // can be told from a whole one. A length above zero also guarantees that the loop moves on.
      out.append(text, i, length);
      i += length;
    } else {
      out += kUtf8Replacement;
      if (replaced != nullptr) *replaced = true;
      // Only one byte is skipped, so a valid character right after a bad byte is still kept; two
      // bad bytes in a row give two replacement characters.
      ++i;
    }
  }
  return out + "\"";
}

// Two lowercase digits a byte, with nothing between them. The cast to unsigned char matters where
// char is signed: 0x83 would otherwise widen to ffffff83, and the three-byte buffer would keep
// just "ff".
std::string hexOf(const std::string& bytes) {
  std::string hex;
  for (const char ch : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
    hex += pair;
  }
  return hex;
}

// "path" and, when it is not UTF-8 as given, "path_hex" with its bytes.
std::string pathMembers(const char* path) {
  // The replacement character loses the original byte, so the hex member is what lets a reader
  // recover the exact path. It is left out when the path is valid UTF-8, because the string alone
  // is then exact.
  bool replaced = false;
  std::string members = "\"path\":" + jsonString(path, &replaced);
  if (replaced) members += ",\"path_hex\":\"" + hexOf(path) + "\"";
  return members;
}

// An empty list gives [], since the comma is put before each element but the first.
std::string jsonStrings(const std::vector<std::string>& strings) {
  std::string out = "[";
  for (std::size_t i = 0; i < strings.size(); ++i) out += (i > 0 ? "," : "") + jsonString(strings[i]);
  return out + "]";
}

// A block all read but with a read error recorded is told apart from a whole one.
const char* outcomeName(const BlockOutcome& outcome) {
  // Complete delivery alone does not make a block "whole": with a read error recorded it is
  // reported as "read_error". For the other two kinds the recorded error does not change the word.
  switch (outcome.kind) {
    case BlockOutcome::Kind::kAllRead: return outcome.readErrorRecorded ? "read_error" : "whole";
    case BlockOutcome::Kind::kPartial: return "partial";
    case BlockOutcome::Kind::kNotCut: return "not_cut";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind is left without a name.
  return "";
}

const char* sectorStateName(SectorCheck::State state) {
  switch (state) {
    case SectorCheck::State::kPresent: return "present";
    case SectorCheck::State::kShort: return "short";
    case SectorCheck::State::kMissing: return "missing";
  }
  return "";
}

// The sector at `index` of the block's check, or null.
std::string sectorJson(const BlockCheck& block, int index) {
  // The callers pass -1 when no sector applies, and it must be caught before the cast, which would
  // turn it into a huge index.
  if (index < 0 || static_cast<std::size_t>(index) >= block.sectors.size()) return "null";
  const SectorCheck& s = block.sectors[static_cast<std::size_t>(index)];
  char fields[256];
  // The numbers and the fixed state word stay under 200 characters even at their widest, so they
  // fit the buffer. The error words have no such bound and are appended as a string instead. The
  // printed index is the sector's place in the block's own list, not on the track.
  std::snprintf(fields, sizeof fields,
                "{\"index\":%d,\"track\":%d,\"c\":%d,\"h\":%d,\"r\":%d,\"n\":%d,\"state\":\"%s\",\"step\":%d,"
                "\"got\":%d,\"data_size\":%u,\"read_error\":",
                index, s.track, s.c, s.h, s.r, s.n, sectorStateName(s.state), s.step, s.got, unsigned{s.dataSize});
  return fields + (s.readErrorWords != nullptr ? jsonString(s.readErrorWords) : std::string("null")) + "}";
}

}  // namespace

// Gives code outside this unit the same escaping, without telling whether a byte was replaced.
std::string jsonText(const std::string& text) { return jsonString(text); }

std::string checkJson(const CheckFacts& facts) {
  // With no disk carrying the signature the whole check is null, even if the facts hold blocks for
  // disk 0.
  if (!facts.recognised) return "null";
  std::string out = "{\"disk\":" + std::to_string(facts.disk) + ",\"blocks\":[";
  for (std::size_t i = 0; i < facts.blocks.size(); ++i) {
    const BlockCheck& block = facts.blocks[i];
    char fields[160];
    std::snprintf(fields, sizeof fields,
                  "%s{\"name\":%s,\"length\":%d,\"delivered\":%d,\"outcome\":\"%s\",\"read_error\":%s",
                  i > 0 ? "," : "", jsonString(block.block.name).c_str(), block.block.length, block.outcome.kept,
                  outcomeName(block.outcome), block.outcome.readErrorRecorded ? "true" : "false");
    // The object is still open here; the two sector members follow, and the second one brings the
    // closing brace.
    out += fields;
    out += ",\"stopped_at\":" + sectorJson(block, block.stoppedAt);
    out += ",\"read_error_at\":" + sectorJson(block, block.readErrorAt) + "}";
  }
  return out + "],\"predicted_status\":" + std::to_string(facts.predictedStatus) + "}";
}

namespace {

// One object per image on one line. Written as the facts come, a track at
// a time; only the warnings wait for the end, where they are listed.
class JsonReport : public ReportSink {
 public:
  explicit JsonReport(std::FILE* out) : out_(out) {}

  void image(const ImageFacts& facts) override {
    const ImageRecognition& recognition = *facts.recognition;
    const bool decoded = recognition.kind == ImageRecognition::Kind::kDecoded;
    std::fprintf(out_, "{\"schema\":1,%s,\"format\":%s,\"file_size\":%" PRIu64, pathMembers(facts.path).c_str(),
                 recognition.kind == ImageRecognition::Kind::kNone ? "null" : jsonString(facts.format).c_str(),
                 decoded ? recognition.inputSize : facts.fileSize);
    if (facts.truncated) std::fprintf(out_, ",\"truncated_at\":%" PRIu64, facts.fileSize);
    // Offsets below are in the D88 layout of a decoded disk.
    if (decoded) std::fprintf(out_, ",\"layout_size\":%" PRIu64, facts.fileSize);
    if (recognition.kind == ImageRecognition::Kind::kBroken) {
      std::fprintf(out_, ",\"claimed_format\":%s,\"format_problem\":%s", jsonString(recognition.claimed).c_str(),
                   jsonString(recognition.problem).c_str());
    } else if (decoded && !recognition.problem.empty()) {
      // Decoded as far as the damage: what the damage was.
      std::fprintf(out_, ",\"format_problem\":%s", jsonString(recognition.problem).c_str());
    }
    facts_ = facts;
    if (facts.reads != nullptr && facts.reads->relaidOut) {
      if (facts.everySource) {
        std::fputs(",\"reads\":[", out_);
        for (std::size_t k = 0; k < facts.reads->reads.size(); ++k) {
          const ReadInfo& read = facts.reads->reads[k];
          std::fprintf(out_, "%s{%s,\"format\":%s}", k > 0 ? "," : "", pathMembers(read.path.c_str()).c_str(),
                       jsonString(read.recognition.format).c_str());
        }
        std::fputc(']', out_);
      }
      std::fprintf(out_, ",\"sources\":%s,\"recovery\":%s", jsonString(describeSources(facts.reads->sectors)).c_str(),
                   anyRecovered(facts.reads->sectors) ? jsonString(kRecoveryOdds).c_str() : "null");
    }
    std::fputs(",\"disks\":[", out_);
    if (!facts.notD88.empty()) warnings_.push_back("does not look like a D88 image: " + facts.notD88);
    if (!facts.noSector.empty()) warnings_.push_back(facts.noSector);
  }

  void disk(const DiskFacts& facts) override {
    std::fprintf(out_,
                 "%s{\"index\":%d,\"offset\":%" PRIu64
                 ",\"name\":%s,\"name_hex\":\"%s\",\"media\":%d,"
                 "\"size_field\":%" PRIu32 ",\"signature\":%s,",
                 facts.index > 0 ? "," : "", facts.index, facts.offset, jsonString(shiftJisToUtf8(facts.name)).c_str(),
                 hexOf(facts.nameField).c_str(), facts.media, facts.sizeField,
                 facts.boot == DiskFacts::Boot::kCarries ? "true" : "false");
    // The member's path in the archive, as its bytes are (they may be any).
    if (facts.inArchive) std::fprintf(out_, "\"member\":%s,", jsonText(facts.member).c_str());
    std::fputs("\"tracks\":[", out_);
    tracksWritten_ = 0;
    diskWarnings_.clear();
  }

  void track(const TrackFacts& facts) override {
    // Comes before the early return, so that a track whose entry lies past the disk size still has
    // its warnings reported.
    addWarnings(facts.warnings);
    if (!facts.read) return;
    // The comma depends on the tracks written, not on the table index: if track 0 is skipped and
    // track 1 is the first written, it must have none.
    std::fprintf(out_, "%s{\"index\":%d,\"offset\":%" PRIu32 ",\"sector_count\":%d,\"sectors\":[",
                 tracksWritten_++ > 0 ? "," : "", facts.index, facts.entry, facts.walk.sectors);
    const std::vector<const SectorSource*> sources = sourcesOfTrack(facts_, facts.index);
    // The records the facts let a form list; `sector_count` tells how many
    // the walk found.
    for (int i = 0; i < facts.listed; ++i) {
      const D88Image::SectorInfo& s = facts.records[i];
      std::fprintf(out_,
                   "%s{\"c\":%u,\"h\":%u,\"r\":%u,\"n\":%u,\"data_size\":%u,\"density\":%u,\"deleted\":%u,"
                   "\"status\":%u",
                   i > 0 ? "," : "", unsigned{s.c}, unsigned{s.h}, unsigned{s.r}, unsigned{s.n}, unsigned{s.dataSize},
                   unsigned{s.density}, unsigned{s.deleted}, unsigned{s.status});
      // Sources are matched to records by position. Without a merged disk the list is empty, so
      // the bounds test fails and no source member is written.
      if (static_cast<std::size_t>(i) < sources.size() && sourceIsTold(facts_, *sources[static_cast<std::size_t>(i)])) {
        writeSource(*sources[static_cast<std::size_t>(i)]);
      }
      std::fputc('}', out_);
    }
    std::fputs("]}", out_);
  }

  void diskEnd(const std::vector<std::string>& warnings) override {
    addWarnings(warnings);
    // Closes the tracks array and the disk object. The warnings had to wait until here because
    // each track can add some.
    std::fprintf(out_, "],\"warnings\":%s}", jsonStrings(diskWarnings_).c_str());
  }

  void check(const CheckFacts& facts) override {
    // The bracket ends the disks array. The newline completes the object, keeping one image to one
    // line.
    std::fprintf(out_, "],\"warnings\":%s,\"check\":%s}\n", jsonStrings(warnings_).c_str(), checkJson(facts).c_str());
  }

 private:
  void writeSource(const SectorSource& source) {
    std::fprintf(out_, ",\"source\":{\"read\":%d,%s,\"revolution\":", source.read,
                 pathMembers(facts_.reads->reads[static_cast<std::size_t>(source.read - 1)].path.c_str()).c_str());
    if (source.revolution >= 0) {
      std::fprintf(out_, "%d", source.revolution + 1);
    } else {
      std::fputs("null", out_);
    }
    std::fprintf(out_, ",\"method\":\"%s\",\"candidates\":%d,\"ambiguous\":%s,\"wrong_pass_odds\":",
                 sectorMethodName(source.method), source.candidates, source.ambiguous ? "true" : "false");
    if (sourceIsRecovered(source)) {
      std::fprintf(out_, "%" PRIu32 "}", wrongPassOdds(source.candidates));
    } else {
      std::fputs("null}", out_);
    }
  }

  // Every warning of a track or disk is listed twice in the output, once in its disk object and
  // once in the image's closing list.
  void addWarnings(const std::vector<std::string>& warnings) {
    warnings_.insert(warnings_.end(), warnings.begin(), warnings.end());
    diskWarnings_.insert(diskWarnings_.end(), warnings.begin(), warnings.end());
  }

  std::FILE* out_;
  ImageFacts facts_{};
  int tracksWritten_ = 0;
  std::vector<std::string> warnings_;      // the image's, in report order
  std::vector<std::string> diskWarnings_;  // the disk's at hand
};

// The path as given, but with no byte that would break the line.
void printBriefPath(const char* path, std::FILE* out) { std::fputs(shownName(path).c_str(), out); }

// One line per image, for grep and sort.
class BriefReport : public ReportSink {
 public:
  explicit BriefReport(std::FILE* out) : out_(out) {}

  void image(const ImageFacts& facts) override {
    path_ = facts.path;
    printBriefPath(facts.path, out_);
    const bool noFormat = facts.recognition->kind == ImageRecognition::Kind::kNone;
    // No format's and no disk the cutter would cut: nothing more to say.
    none_ = noFormat && facts.diskCount == 0;
    if (none_) {
      std::fputs(": not a disk image\n", out_);
      return;
    }
    std::fprintf(out_, ": %s, %d disk%s, ", noFormat ? "none" : facts.format.c_str(), facts.diskCount,
                 facts.diskCount == 1 ? "" : "s");
    if (facts.reads != nullptr && facts.reads->relaidOut) {
      std::fprintf(out_, "%s, ", describeSources(facts.reads->sectors).c_str());
    }
  }
  void disk(const DiskFacts& facts) override { members_.push_back(facts.inArchive ? facts.member : std::string()); }
  void track(const TrackFacts&) override {}
  void diskEnd(const std::vector<std::string>&) override {}
  void check(const CheckFacts& facts) override {
    if (none_) return;
    if (facts.recognised) {
      std::fprintf(out_, "disk %d ", facts.disk);
      // Of several members, the one that holds the disk.
      const auto disk = static_cast<std::size_t>(facts.disk);
      if (disk < members_.size() && !members_[disk].empty()) {
        std::fputc('(', out_);
        printBriefPath(memberPath(path_, members_[disk]).c_str(), out_);
        std::fputs(") ", out_);
      }
      std::fprintf(out_, "carries the signature, vorindal-cut would exit with status %d\n", facts.predictedStatus);
    } else {
      std::fputs("not the disk vorindal-cut cuts\n", out_);
    }
  }

 private:
  std::FILE* out_;
  bool none_ = false;
  std::string path_;
  std::vector<std::string> members_;  // each disk's, empty when none
};

}  // namespace

// The sinks borrow the stream and never close it, so it must stay open for as long as they are
// used. Make a new JSON sink for each image, since its list of image warnings is not cleared
// between images.
std::unique_ptr<ReportSink> makeBriefReport(std::FILE* out) { return std::make_unique<BriefReport>(out); }
std::unique_ptr<ReportSink> makeJsonReport(std::FILE* out) { return std::make_unique<JsonReport>(out); }

// Stands in for a whole report when there are no facts to hand to a sink. The JSON object has the
// same schema and path members but an "error" member in place of the rest. Forms other than these
// two get nothing written here.
void writeUnreadable(const char* path, const char* reason, ReportForm form, std::FILE* out) {
  if (form == ReportForm::kBrief) {
    printBriefPath(path, out);
    std::fprintf(out, ": cannot read: %s\n", reason);
  } else if (form == ReportForm::kJson) {
    std::fprintf(out, "{\"schema\":1,%s,\"error\":%s}\n", pathMembers(path).c_str(), jsonString(reason).c_str());
  }
}
