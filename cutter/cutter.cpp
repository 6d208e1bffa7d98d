#include "cutter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive_members.h"
#include "command_line.h"
#include "cutting_plan.h"
#include "d88_image.h"
#include "disk_reads.h"
#include "formatted_text.h"
#include "open_image.h"
#include "program_frame.h"
#include "replace_file.h"
#include "termination_signals.h"

std::uint8_t transferBuffer[kTransferBufferSize];

namespace {

// The cutter's image: runCutter takes the disk it opens (several reads of
// it merged into one) into it for its run and closes it again when the run
// is done. Closed, nothing is found in it.
D88Image toolImage;

// What one run reads, made by the run itself and named here only while it
// lasts: nothing of a run is left for the next.
struct CutRun {
  D88Image& image;  // toolImage, or the caller's (cutOpenImage)
  // Every read's identity: no output is written over any of them.
  const std::vector<FileIdentity>& reads;
};
const CutRun* currentRun = nullptr;

// The run under way; outside one, the closed toolImage with no reads.
D88Image& runImage() { return currentRun != nullptr ? currentRun->image : toolImage; }
const std::vector<FileIdentity>& runReads() {
  static const std::vector<FileIdentity> none;
  return currentRun != nullptr ? currentRun->reads : none;
}

// The Japanese texts are Shift_JIS bytes, written unchanged.
constexpr char kUsageFormat[] = "Usage: %s [d88file]\n";
constexpr char kHelpText[] =
    "Cuts the ten data blocks INIT, OPMDRV and MUS00 to MUS07 out of a D88\n"
    "image of the Vorindal (X1) disk labelled TEN and writes them as raw files\n"
    "into the current directory. The disk is recognised by its boot sector, on\n"
    "the first disk of the image that carries it; any other image is left alone.\n";
// Then the formats the door reads, in the table's words, and the rest.
constexpr std::size_t kHelpWidth = 75;
constexpr char kHelpTextAfterFormats[] =
    "An image named - is standard input; input that cannot be positioned, such\n"
    "as a pipe, is read whole first (up to 256 MiB). -- ends the options, so\n"
    "that `vorindal-cut -- -x.d88` cuts -x.d88; a file called -, -h or -V is\n"
    "named as ./-, ./-h or ./-V.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status:\n"
    "  0  all ten blocks cut in full, or the image is not that disk\n"
    "  1  wrong arguments, an image cannot be opened or read, the reads are\n"
    "     not of one disk, or this text could not be written\n"
    "  2  the disk was recognised, but some block is missing, only partly\n"
    "     readable, holds a sector the dump marks as unreadable, or could not\n"
    "     be written, or standard output could not be written\n";
// ファイルをオープンできません.
constexpr char kCannotOpenMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    ".\n";
// %s: ファイルをオープンできません（%s）. Of one of several reads: which,
// and why (the system's words, or the door's, in ASCII).
constexpr char kCannotOpenReadFormat[] =
    "%s: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x69%s\x81\x6A.\n";
// Vorindal(X1)の「ディスク天」を認識しました.
constexpr char kRecognisedMessage[] =
    "Vorindal(X1)\x82\xCC\x81\x75\x83\x66\x83\x42\x83\x58\x83\x4E\x93\x56\x81\x76\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82"
    "\xDC\x82\xB5\x82\xBD.\n";
constexpr char kProgressFormat[] = "cutting ... %s\n";
// %s: why it cannot be read, in plain ASCII.
constexpr char kReasonFormat[] = "%s: %s\n";
// %s: セクタを読み込めません.
constexpr char kCannotReadFormat[] =
    "%s: \x83\x5A\x83\x4E\x83\x5E\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: %dバイト中%dバイトしか読めませんでした.
constexpr char kPartialReadFormat[] =
    "%s: %d\x83\x6F\x83\x43\x83\x67\x92\x86%d\x83\x6F\x83\x43\x83\x67\x82\xB5\x82\xA9\x93\xC7\x82\xDF\x82\xDC\x82\xB9"
    "\x82\xF1\x82\xC5\x82\xB5\x82\xBD.\n";
// %s: イメージファイル自身には書き込みません.
constexpr char kImageItselfFormat[] =
    "%s: \x83\x43\x83\x81\x81\x5B\x83\x57\x83\x74\x83\x40\x83\x43\x83\x8B\x8E\xA9\x90\x67\x82\xC9\x82\xCD\x8F\x91\x82"
    "\xAB\x8D\x9E\x82\xDD\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: ファイルを作成できません.
constexpr char kCannotCreateFormat[] =
    "%s: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: 読み取りエラーが記録されたセクタがあります.
constexpr char kReadErrorFormat[] =
    "%s: \x93\xC7\x82\xDD\x8E\xE6\x82\xE8\x83\x47\x83\x89\x81\x5B\x82\xAA\x8B\x4C\x98\x5E\x82\xB3\x82\xEA\x82"
    "\xBD\x83\x5A\x83\x4E\x83\x5E\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7.\n";
// %s: ファイルに書き込めません.
constexpr char kCannotWriteFormat[] =
    "%s: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";
// %s, %s: トラック%dのセクタ%d/%d/%d/%dが一致しません.
constexpr char kReadsDisagreeFormat[] =
    "%s, %s: \x83\x67\x83\x89\x83\x62\x83\x4E%d\x82\xCC\x83\x5A\x83\x4E\x83\x5E%d/%d/%d/%d\x82\xAA"
    "\x88\xEA\x92\x76\x82\xB5\x82\xDC\x82\xB9\x82\xF1.\n";
// %s, %s: 共に読めたセクタがありません.
constexpr char kReadsShareNothingFormat[] =
    "%s, %s: \x8B\xA4\x82\xC9\x93\xC7\x82\xDF\x82\xBD\x83\x5A\x83\x4E\x83\x5E\x82\xAA\x82\xA0\x82"
    "\xE8\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: ディスクイメージではありません.
constexpr char kNotAnImageFormat[] =
    "%s: \x83\x66\x83\x42\x83\x58\x83\x4E\x83\x43\x83\x81\x81\x5B\x83\x57\x82\xC5\x82\xCD\x82\xA0\x82\xE8"
    "\x82\xDC\x82\xB9\x82\xF1.\n";
// 標準出力に書き込めません.
constexpr char kCannotWriteStdoutMessage[] =
    "\x95\x57\x8F\x80\x8F\x6F\x97\xCD\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";

// Progress goes to stdout and complaints to stderr; flushing first keeps
// them in order when both reach one terminal or one pipe.
void complain(const char* format, ...) {
  std::fflush(stdout);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

bool writeBlock(const char* name, const std::uint8_t* bytes, int length) {
  if (namesALaterRead(name, runReads())) {
    complain(kImageItselfFormat, name);
    return false;
  }
  switch (writeOutputFile(name, bytes, static_cast<std::size_t>(length), runImage().identity())) {
    case OutputResult::kWritten: return true;
    case OutputResult::kIsImage: complain(kImageItselfFormat, name); return false;
    case OutputResult::kIsDirectory:
    case OutputResult::kIsDevice:
    case OutputResult::kCannotCreate: complain(kCannotCreateFormat, name); return false;
    case OutputResult::kCannotWrite: complain(kCannotWriteFormat, name); return false;
  }
  return false;
}


}  // namespace

bool cutFile(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
  // The check that keeps both the read and the write inside transferBuffer.
  if (name == nullptr || skip < 0 || length < 0 || skip > kTransferBufferSize - length) return false;
  const int total = skip + length;
  const BlockOutcome outcome = readBlock(runImage(), track, c, h, r, n, transferBuffer, total);
  if (outcome.kind == BlockOutcome::Kind::kNotCut) {
    complain(kCannotReadFormat, name);
    return false;
  }
  std::printf(kProgressFormat, name);
  if (outcome.kind == BlockOutcome::Kind::kPartial) complain(kPartialReadFormat, name, total, outcome.kept);
  // Written all the same: the bytes the drive returned are what the dump
  // has, but the block cannot be called whole.
  if (outcome.readErrorRecorded) complain(kReadErrorFormat, name);
  return writeBlock(name, transferBuffer + skip, length) && outcome.whole();
}

namespace {

// Recognition and the plan on the run's image; returns the exit status.
int cutToolDisk(const CutRun& run) {
  // The run is named for cutFile while it lasts, however it ends.
  struct Current {
    explicit Current(const CutRun& run) { currentRun = &run; }
    ~Current() { currentRun = nullptr; }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
  } current(run);
  D88Image& image = run.image;
  // A file may hold several disks; the one this tool cuts need not be first.
  // The choice sets the plan's sector range, 1 to 5, for every block's run.
  if (selectToolDisk(image, transferBuffer) < 0) return kExitDone;

  std::fputs(kRecognisedMessage, stderr);
  // The disk is the one cut: every track the blocks lie on is decoded now,
  // together, rather than one by one as the runs reach them (and so, with
  // no room even to list them).
  try {
    image.layOutTracksAhead(tracksThePlanReads());
  } catch (const std::bad_alloc&) {}
  bool allCut = true;
  {
    // The ten names are written in a row: one hold of the termination
    // signals for all of them, released once the last name is in order.
    OutputBatch batch;
    for (const PlannedBlock& b : kCuttingPlan) {
      allCut = cutFile(b.name, b.track, b.c, b.h, b.r, kPlanSizeCode, 0, b.length) && allCut;
    }
  }
  // The files are written all the same; a lost progress line is named once,
  // after them.
  if (!standardOutputWritten()) {
    std::fputs(kCannotWriteStdoutMessage, stderr);
    allCut = false;
  }
  return cutStatus(true, allCut);
}

}  // namespace

int runCutter(int argc, char** argv) {
  // For the whole run, standard output included: a file-size limit or a
  // reader of the progress lines that has gone away makes a write fail (and
  // be named, after every block is written) instead of ending the process.
  ignoreFileSizeLimitSignal();
  ignoreBrokenPipeSignal();
  ProgramFrame frame;
  frame.ownName = "vorindal-cut";
  // "--" first ends the options: the words after it are the images,
  // whatever they look like. Any other word is handed to open as it is,
  // "-" standing for standard input; only -h or -V alone is an option, and
  // either among several words is the usage error it always was.
  frame.rules = OptionRules{{}, OptionRules::Place::kAlone, OptionRules::Unknown::kName};
  frame.help = [](const char* program) {
    std::printf(kUsageFormat, program);
    std::fputs(kHelpText, stdout);
    const std::string formats = wrappedParagraph(
        "Images in " + formatListInWords("") +
            " form are read too, told apart by their content, "
            "never by the name, as is a directory of KryoFlux stream files. Several images are several "
            "reads of one disk: each sector is taken from the reads (and revolutions) that read it "
            "cleanly, and one none read cleanly is rebuilt only where exactly one candidate holds its "
            "CRC; reads that disagree on a sector, or share none, are refused. " +
            archivesInWords(),
        kHelpWidth);
    std::fputs(formats.c_str(), stdout);
    std::fputs(kHelpTextAfterFormats, stdout);
  };
  frame.usage = [](const char* program) { std::fprintf(stderr, kUsageFormat, program); };
  // Named as the progress lines are when they do not get there.
  frame.cannotWriteOutput = [](const char*) { std::fputs(kCannotWriteStdoutMessage, stderr); };
  frame.namesFit = [](const std::vector<const char*>& names) {
    return !names.empty() && !namesStandardInputTwice(names);
  };
  frame.done = kExitDone;
  frame.cannotStart = kExitCannotStart;
  const FramedRun run = frameRun(argc, argv, frame);
  if (run.answered) return run.status;
  const CommandLine& line = run.line;
  const std::vector<const char*>& paths = line.names;
  // Only the tracks the plan reads are decoded, where no read's other
  // copies can rebuild a sector: the boot track and every track the blocks
  // lie on, together as the image opens (a disk that turns out not to be
  // this one has had them decoded for nothing, which no one sees).
  MergedReads reads =
      mergeReads(paths, false, {}, TrackDecoding::kWhenAsked, tracksTheCutReads(), toolDiskChoice);
  int status = kExitDone;
  if (reads.outcome == MergedReads::Outcome::kCannotOpen) {
    if (paths.size() == 1) {
      std::fputs(kCannotOpenMessage, stderr);
      // Where the door has words of its own for why (an archive damaged or
      // not read by this build, no memory to decode), the read and they
      // follow; a file that cannot be opened is told by the message alone.
      if (!reads.failure.empty()) complain(kReasonFormat, paths.front(), reads.failure.c_str());
    } else {
      // Among several, the message says which and why: the user cannot
      // tell otherwise which of them to look at.
      const char* read = paths[static_cast<std::size_t>(reads.failedRead - 1)];
      complain(kCannotOpenReadFormat, read, failureReason(reads.failure, reads.openError).c_str());
    }
    status = kExitCannotStart;
  } else if (reads.outcome == MergedReads::Outcome::kNotAnImage) {
    // Reads none of which is this disk are no business of the cutter's.
    if (reads.anyWanted) {
      complain(kNotAnImageFormat, paths[static_cast<std::size_t>(reads.failedRead - 1)]);
      status = kExitCannotStart;
    }
  } else if (reads.outcome == MergedReads::Outcome::kDisagree) {
    if (reads.anyWanted) {
      const ReadsDisagreement& d = reads.disagreement;
      const char* a = paths[static_cast<std::size_t>(d.readA - 1)];
      const char* b = paths[static_cast<std::size_t>(d.readB - 1)];
      if (d.noCommonSector) {
        complain(kReadsShareNothingFormat, a, b);
      } else {
        complain(kReadsDisagreeFormat, a, b, d.track, d.c, d.h, d.r, d.n);
      }
      status = kExitCannotStart;
    }
  } else {
    toolImage = std::move(*reads.image);
    reads.image.reset();
    status = cutToolDisk(CutRun{toolImage, reads.identities});
    // Closed as soon as the run is done rather than at exit: an open file
    // cannot be removed on Windows, and callers that run the cutter
    // in-process clean up after it.
    toolImage.open(nullptr);
  }
  return status;
}

int cutOpenImage(D88Image& image, const std::vector<FileIdentity>& reads) {
  std::clearerr(stdout);
  ignoreFileSizeLimitSignal();
  return cutToolDisk(CutRun{image, reads});
}

void startFreshRun() {
  std::memset(transferBuffer, 0, sizeof transferBuffer);
  toolImage.open(nullptr);
}
