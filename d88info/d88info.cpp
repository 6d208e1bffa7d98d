// d88info: shows what D88 images hold and what vorindal-cut would make of
// them, one image after another.
#include "d88info.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "cutting_plan.h"
#include "d88_image.h"
#include "d88_report.h"
#include "disk_reads.h"
#include "formatted_text.h"
#include "message_catalog.h"
#include "open_image.h"
#include "program_frame.h"
#include "shown_name.h"

namespace {

constexpr char kUsage[] = N_(
    "Usage: %s [--brief | --json] IMAGE...\n"
    "Shows the disks, tracks and sectors of each image (D88, or any format\n"
    "vorindal-cut reads: its format line says which), what looks wrong in it,\n"
    "which disk vorindal-cut would cut, and whether it would cut each block.\n"
    "  --brief  one line per image\n"
    "  --json   one JSON object per image, one per line\n"
    "  --reads  the images are reads of one disk: one report of the disk\n"
    "           they make together, with where each sector came from\n"
    "  -        standard input (once); --  ends the options\n"
    "  -h, --help; -V, --version\n"
    "Exit status: 0 when every image could be read, 1 otherwise.\n");

// Standard output flushed and checked: status, or 1 after saying why
// the output could not be written (writeError: the errno of a failure seen
// earlier, or 0).
int finish(const char* program, int status, int writeError) {
  errno = 0;
  if (std::fflush(stdout) != 0 || writeError != 0 || std::ferror(stdout)) {
    if (writeError == 0) writeError = errno != 0 ? errno : EIO;
    std::fprintf(stderr, tr("%s: write error: %s\n"), program, trText(std::strerror(writeError)).c_str());
    return 1;
  }
  return status;
}

// What the command line asks for.
struct Arguments {
  ReportForm form = ReportForm::kText;
  bool reads = false;  // the images are reads of one disk
  std::vector<const char*> paths;
};

// Anything else that looks like an option is a mistake, not a file name;
// a file called "-x" can be named "./-x".
const OptionRules kRules{{"--brief", "--json", "--reads"}, OptionRules::Place::kAnywhere,
                         OptionRules::Unknown::kUsageError};

// What the command line asks for, the frame having answered -h, -V and a
// line that does not fit.
Arguments parseArguments(const CommandLine& line) {
  Arguments arguments{ReportForm::kText, line.flagsGiven[2], line.names};
  if (line.flagsGiven[0]) arguments.form = ReportForm::kBrief;
  if (line.flagsGiven[1]) arguments.form = ReportForm::kJson;
  return arguments;
}

// Why a group could not be reported: on standard error after what standard
// output already holds for the text form (`message`, in the user's words),
// as the form's own record otherwise (`reason`, in English for scripts).
void sayUnreadable(const char* program, const char* path, const std::string& message, const char* reason,
                   ReportForm form) {
  if (form == ReportForm::kText) {
    std::fflush(stdout);  // in order with the reports when both reach one place
    std::fprintf(stderr, tr("%s: %s\n"), program, message.c_str());
  } else {
    writeUnreadable(path, reason, form, stdout);
  }
}

// One report: of one image, or with --reads of the disk a group of reads
// makes. False when it could not be read.
bool reportGroup(const char* program, const std::vector<const char*>& group, const Arguments& arguments,
                 bool& reported) {
  // A fresh reader for each image: nothing of one image reaches the next,
  // and only one is held at a time.
  MergedReads merged = mergeReads(group, arguments.reads, {}, TrackDecoding::kEvery, {}, toolDiskChoice);
  const char* path = group.front();
  if (merged.outcome == MergedReads::Outcome::kCannotOpen || merged.outcome == MergedReads::Outcome::kNotAnImage)
    path = group[static_cast<std::size_t>(merged.failedRead - 1)];
  // Reads none of which is the disk the cutter looks for are no group the
  // cutter would refuse: each is reported as it is alone.
  const bool refused =
      merged.outcome == MergedReads::Outcome::kDisagree || merged.outcome == MergedReads::Outcome::kNotAnImage;
  Arguments alone = arguments;
  alone.reads = false;
  if (refused && !merged.anyWanted) {
    merged = MergedReads{};
    bool all = true;
    for (const char* read : group) all = reportGroup(program, {read}, alone, reported) && all;
    return all;
  }
  // One read that is no disk image is no disk merged from it.
  if (arguments.reads && group.size() == 1 && merged.outcome == MergedReads::Outcome::kMerged &&
      merged.reads.front().recognition.kind == ImageRecognition::Kind::kNone) {
    merged = MergedReads{};
    return reportGroup(program, group, alone, reported);
  }
  if (merged.outcome == MergedReads::Outcome::kNotAnImage) {
    const std::string shown = shownName(path);
    const std::string reason = shown + " is no disk image: only disk images are reads of a disk";
    sayUnreadable(program, path, wordsWith(tr("%s is no disk image: only disk images are reads of a disk"), shown.c_str()),
                  reason.c_str(), arguments.form);
    return false;
  }
  if (merged.outcome == MergedReads::Outcome::kDisagree) {
    // The reads named as the messages name a file: control bytes escaped.
    std::vector<std::string> shown;
    for (const char* read : group) shown.push_back(shownName(read));
    std::vector<const char*> names;
    for (const std::string& name : shown) names.push_back(name.c_str());
    const std::string reason = describeDisagreement(merged.disagreement, names);
    // Every read was read: what failed is the merge, which the brief line
    // says as it is, not as a file that could not be read.
    if (arguments.form == ReportForm::kBrief) {
      std::fprintf(stdout, "%s: %s\n", names.front(), reason.c_str());
    } else {
      sayUnreadable(program, path, trText(reason), reason.c_str(), arguments.form);
    }
    return false;
  }
  if (merged.outcome == MergedReads::Outcome::kCannotOpen) {
    const std::string reason = failureReason(merged.failure, merged.openError);
    sayUnreadable(program, path, wordsWith(tr("cannot read %s: %s"), shownName(path).c_str(), trText(reason).c_str()),
                  reason.c_str(), arguments.form);
    return false;
  }
  if (arguments.form == ReportForm::kText && reported) std::fputc('\n', stdout);
  const ImageRecognition recognition = reportRecognition(merged, arguments.reads);
  writeReport(*merged.image, recognition, path, arguments.form, stdout, merged.relaidOut ? &merged : nullptr,
              arguments.reads);
  reported = true;
  return true;
}

// The errno of a write to standard output that failed, once it has.
int writeErrorOfStandardOutput() {
  // The failed write's errno may have been overwritten since (a call may set
  // it even when it succeeds); flushing what is still buffered fails afresh
  // for the same reason.
  const int seen = errno;
  errno = 0;
  return std::fflush(stdout) != 0 && errno != 0 ? errno : seen != 0 ? seen : EIO;
}

}  // namespace

int runD88info(int argc, char** argv) {
  ProgramFrame frame;
  frame.ownName = "d88info";
  frame.rules = kRules;
  frame.help = [](const char* program) { std::printf(tr(kUsage), program); };
  frame.usage = [](const char* program) { std::fprintf(stderr, tr(kUsage), program); };
  frame.cannotWriteOutput = [](const char* program) { finish(program, 0, errno != 0 ? errno : EIO); };
  // --brief and --json are two forms: not both.
  frame.lineFits = [](const CommandLine& line) {
    return !line.names.empty() && !namesStandardInputTwice(line.names) && !(line.flagsGiven[0] && line.flagsGiven[1]);
  };
  const FramedRun run = frameRun(argc, argv, frame);
  if (run.answered) return run.status;
  const char* program = run.program;
  const Arguments arguments = parseArguments(run.line);
  // With --reads, the images are one disk's reads and get one report.
  std::vector<std::vector<const char*>> groups;
  if (arguments.reads) {
    groups.push_back(arguments.paths);
  } else {
    for (const char* path : arguments.paths) groups.push_back({path});
  }
  int status = 0;
  bool reported = false;
  int writeError = 0;
  for (const std::vector<const char*>& group : groups) {
    if (!reportGroup(program, group, arguments, reported)) status = 1;
    if (std::ferror(stdout)) {
      writeError = writeErrorOfStandardOutput();
      break;
    }
  }
  return finish(program, status, writeError);
}
