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
#include "cutter_messages.h"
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
  frame.lineFits = [](const CommandLine& line) {
    return !line.names.empty() && !namesStandardInputTwice(line.names);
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
