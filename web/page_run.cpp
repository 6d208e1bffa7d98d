#include "page_run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cutter.h"
#include "d88_report.h"
#include "d88info.h"
#include "image_format.h"
#include "kryoflux.h"
#include "report_facts.h"
#include "report_forms.h"
#include "shift_jis_text.h"

namespace {

// The words of a command line, as argv.
int runAsCommand(int (*entry)(int, char**), std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const int status = entry(static_cast<int>(words.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

// The read-error words of the check's sectors (the check's JSON names them
// as d88info's --json does, in English), each with its Japanese, for the
// page's own sentences about them.
std::string readErrorsInJapanese(const CheckFacts& check) {
  std::vector<std::string> seen;
  for (const BlockCheck& block : check.blocks) {
    for (const SectorCheck& sector : block.sectors) {
      if (sector.readErrorWords == nullptr) continue;
      if (std::find(seen.begin(), seen.end(), sector.readErrorWords) == seen.end()) seen.push_back(sector.readErrorWords);
    }
  }
  useLanguage(Language::kJapanese);
  std::string members;
  for (const std::string& words : seen) {
    members += (members.empty() ? "" : ",") + jsonText(words) + ":" + jsonText(tr(words.c_str()));
  }
  useLanguage(Language::kEnglish);
  return "{" + members + "}";
}

// A file called "--help" is named "./--help", as on a command line.
std::string asArgument(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

}  // namespace

const char* pageKindName(PageKind kind) {
  switch (kind) {
    case PageKind::kWhole: return "whole";
    case PageKind::kDamaged: return "damaged";
    case PageKind::kOtherDisk: return "other-disk";
    case PageKind::kNotAnImage: return "not-an-image";
    case PageKind::kCannotRead: return "cannot-read";
    case PageKind::kReadsDisagree: return "reads-disagree";
    case PageKind::kNoStreamFiles: return "no-stream-files";
  }
  return "";
}

PageKind pageKind(int status, bool opened, bool recognised, bool diskImage, bool disagree, bool folderWithoutStreams,
                  bool notAnImage) {
  if (disagree) return PageKind::kReadsDisagree;
  // Of several reads, one that is no disk image: said as such, whatever the others.
  if (notAnImage) return PageKind::kNotAnImage;
  if (!opened || status == kExitCannotStart) {
    return folderWithoutStreams ? PageKind::kNoStreamFiles : PageKind::kCannotRead;
  }
  // A block the cutter could not write leaves the disk recognised and the
  // status 2, though every block read whole.
  if (recognised) return status == kExitDone ? PageKind::kWhole : PageKind::kDamaged;
  return diskImage ? PageKind::kOtherDisk : PageKind::kNotAnImage;
}

void PageRun::merge(bool forReport) {
  std::vector<const char*> names;
  for (const std::string& path : paths_) names.push_back(path.c_str());
  if (forReport) {
    // d88info's opening: every track decoded, several reads laid out afresh
    // as its --reads lays them out, so that every sector has its source (a
    // merged disk is laid out so anyway).
    reads_ = mergeReads(names, several(), {}, TrackDecoding::kEvery, {}, toolDiskChoice);
    openedForReport_ = true;
  } else {
    // The cutter's own opening: the boot track and the blocks' tracks
    // decoded as the image opens (of each read, and only those compared),
    // any other track when asked.
    reads_ = mergeReads(names, false, {}, TrackDecoding::kWhenAsked, tracksTheCutReads(), toolDiskChoice);
    openedForReport_ = false;
  }
  opened_ = reads_.outcome == MergedReads::Outcome::kMerged;
  if (opened_) recognition_ = reportRecognition(reads_, several());
}

bool PageRun::open(const std::vector<std::string>& paths) {
  close();
  paths_ = paths;
  if (paths.empty()) return false;
  merge(false);
  disagree_ = reads_.outcome == MergedReads::Outcome::kDisagree;
  notAnImage_ = reads_.outcome == MergedReads::Outcome::kNotAnImage;
  return opened_;
}

bool PageRun::folderWithoutStreams() const {
  if (paths_.size() != 1) return false;
  std::error_code error;
  return std::filesystem::is_directory(paths_[0], error) && !isKryoFluxStreamSet(paths_[0].c_str());
}

bool PageRun::isDiskImage() {
  // The door's word: some format, D88 among them, claims it.
  return opened_ && recognition_.kind != ImageRecognition::Kind::kNone;
}

std::string PageRun::cut() {
  // The cutter as a fresh process would find it: the page runs it many
  // times in one module instance.
  startFreshRun();
  int status;
  if (opened_) {
    status = cutOpenImage(*reads_.image, reads_.identities);
    std::fflush(stdout);
    std::fflush(stderr);
  } else {
    std::vector<std::string> words{"vorindal-cut"};
    for (const std::string& path : paths_) words.push_back(asArgument(path));
    status = runAsCommand(runCutter, words);
  }
  // d88info's check alone, which reads only the tracks the cut read: the
  // rest of the report waits for report().
  CheckFacts checked{};
  if (opened_) checked = gatherCheckAlone(*reads_.image, recognition_);
  const PageKind kind = pageKind(status, opened_, checked.recognised, isDiskImage(), disagree_,
                                 folderWithoutStreams(), notAnImage_);
  std::string diskName = "null";
  // Only a disk has a name worth telling; the check leaves its disk selected.
  // What a converter put in the name field is no name of the disk.
  if (kind != PageKind::kNotAnImage && checked.anyDisk) {
    ImageFacts facts{};
    facts.recognition = &recognition_;
    facts.reads = reads_.relaidOut ? &reads_ : nullptr;
    const std::string name = reads_.image->diskName();
    diskName = jsonText(isConvertersName(facts, name) ? std::string() : shiftJisToUtf8(name));
  }
  // What else the programs read, for the page to say what it takes.
  std::string formats;
  for (const char* name : otherFormatNames()) formats += (formats.empty() ? "" : ",") + jsonText(name);
  return "{\"status\":" + std::to_string(status) + ",\"kind\":\"" + pageKindName(kind) +
         "\",\"disk_name\":" + diskName + ",\"check\":" + (opened_ ? checkJson(checked) : std::string("null")) +
         ",\"other_formats\":[" + formats + "],\"read_errors_ja\":" + readErrorsInJapanese(checked) + "}";
}

namespace {

// The text report, noting where in out its check begins.
class MarkedReport : public ReportSink {
 public:
  MarkedReport(std::FILE* out, long& checkStart)
      : text_(makeReportSink(ReportForm::kText, out, true)), out_(out), checkStart_(checkStart) {}
  void image(const ImageFacts& facts) override { text_->image(facts); }
  void disk(const DiskFacts& facts) override { text_->disk(facts); }
  void track(const TrackFacts& facts) override { text_->track(facts); }
  void diskEnd(const std::vector<std::string>& warnings) override { text_->diskEnd(warnings); }
  void check(const CheckFacts& facts) override {
    checkStart_ = std::ftell(out_);
    if (checkStart_ < 0) checkStart_ = 0;
    text_->check(facts);
  }

 private:
  std::unique_ptr<ReportSink> text_;
  std::FILE* out_;
  long& checkStart_;
};

}  // namespace

int PageRun::report(std::FILE* out, long& checkStart, Language language) {
  checkStart = 0;
  if (opened_ && !openedForReport_) {
    // The cut's opening let go first, so that a flux image is not held twice.
    reads_ = MergedReads{};
    merge(true);
  }
  map_ = DiskMap{};
  // The page shows text as UTF-8, whatever the language; the programs run
  // after this one speak English again.
  useLanguage(language);
  int status;
  if (opened_) {
    MarkedReport text(out, checkStart);
    DiskMapSink sink(text, out);
    gatherReport(*reads_.image, paths_[0].c_str(), recognition_, sink, reads_.relaidOut ? &reads_ : nullptr, several());
    map_ = sink.map();
    status = std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
  } else {
    std::vector<std::string> words{"d88info"};
    if (paths_.size() > 1) words.emplace_back("--reads");
    for (const std::string& path : paths_) words.push_back(asArgument(path));
    status = runAsCommand(runD88info, words);
  }
  useLanguage(Language::kEnglish);
  return status;
}

std::string PageRun::map(const std::string& report) const { return diskMapJson(map_, report); }

void PageRun::close() {
  // The reads' files let go: the page removes them after the run.
  reads_ = MergedReads{};
  recognition_ = ImageRecognition{};
  map_ = DiskMap{};
  opened_ = false;
  openedForReport_ = false;
  disagree_ = false;
  notAnImage_ = false;
}

int PageRun::tracksDecodedWhenAsked() const {
  const TrackSource* source = reads_.image != nullptr ? reads_.image->trackSource() : nullptr;
  return source != nullptr ? source->tracksDecoded() : 0;
}
