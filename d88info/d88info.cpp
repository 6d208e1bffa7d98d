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

#include "d88_image.h"
#include "d88_report.h"
#include "disk_reads.h"
#include "open_image.h"
#include "shown_name.h"

namespace {

constexpr char kUsage[] =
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
    "Exit status: 0 when every image could be read, 1 otherwise.\n";

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// The system's words for the last failure, or a plain word when it gave none.
const char* reasonFor(int error) { return error != 0 ? std::strerror(error) : "unreadable"; }

// Standard output flushed and checked: status, or 1 after saying why
// the output could not be written (writeError: the errno of a failure seen
// earlier, or 0).
int finish(const char* program, int status, int writeError) {
  errno = 0;
  if (std::fflush(stdout) != 0 || writeError != 0 || std::ferror(stdout)) {
    if (writeError == 0) writeError = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(writeError));
    return 1;
  }
  return status;
}

}  // namespace

int runD88info(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88info";
  // A caller that runs us again in the same process starts with clean
  // streams: an earlier call's write error is not this one's.
  std::clearerr(stdout);
  ReportForm form = ReportForm::kText;
  bool brief = false, json = false, reads = false, standardInput = false, usageError = false;
  std::vector<const char*> paths;
  bool options = true;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* argument = argv[i];
    if (options && argument[0] == '-' && argument[1] != '\0') {
      if (is(argument, "--")) {
        options = false;
      } else if (is(argument, "-h") || is(argument, "--help")) {
        std::printf(kUsage, program);
        return finish(program, 0, 0);
      } else if (is(argument, "-V") || is(argument, "--version")) {
        std::printf("d88info %s\n", VORINDAL_VERSION);
        return finish(program, 0, 0);
      } else if (is(argument, "--brief")) {
        brief = true;
      } else if (is(argument, "--json")) {
        json = true;
      } else if (is(argument, "--reads")) {
        reads = true;
      } else {
        // Anything else that looks like an option is a mistake, not a file
        // name; a file called "-x" can be named "./-x".
        usageError = true;
      }
      continue;
    }
    if (is(argument, "-")) {
      if (standardInput) usageError = true;  // it can be read only once
      standardInput = true;
    }
    paths.push_back(argument);
  }
  if (usageError || paths.empty() || (brief && json)) {
    std::fprintf(stderr, kUsage, program);
    return 1;
  }
  if (brief) form = ReportForm::kBrief;
  if (json) form = ReportForm::kJson;

  int status = 0;
  bool reported = false;
  int writeError = 0;
  // With --reads, the images are one disk's reads and get one report.
  std::vector<std::vector<const char*>> reports;
  if (reads) {
    reports.push_back(paths);
  } else {
    for (const char* path : paths) reports.push_back({path});
  }
  for (const std::vector<const char*>& group : reports) {
    // A fresh reader for each image: nothing of one image reaches the next,
    // and only one is held at a time.
    MergedReads merged = mergeReads(group, reads);
    const char* path = group.front();
    if (merged.outcome == MergedReads::Outcome::kCannotOpen) path = group[static_cast<std::size_t>(merged.failedRead - 1)];
    if (merged.outcome == MergedReads::Outcome::kDisagree) {
      // The reads named as the messages name a file: control bytes escaped.
      std::vector<std::string> shown;
      for (const char* read : group) shown.push_back(shownName(read));
      std::vector<const char*> names;
      for (const std::string& name : shown) names.push_back(name.c_str());
      const std::string reason = describeDisagreement(merged.disagreement, names);
      status = 1;
      if (form == ReportForm::kText) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
      } else {
        writeUnreadable(path, reason.c_str(), form, stdout);
      }
    } else if (merged.outcome == MergedReads::Outcome::kCannotOpen) {
      const char* reason = merged.failure.empty() ? reasonFor(merged.openError) : merged.failure.c_str();
      status = 1;
      if (form == ReportForm::kText) {
        std::fflush(stdout);  // in order with the reports when both reach one place
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, shownName(path).c_str(), reason);
      } else {
        writeUnreadable(path, reason, form, stdout);
      }
    } else {
      if (form == ReportForm::kText && reported) std::fputc('\n', stdout);
      const ImageRecognition recognition = reportRecognition(merged, reads);
      writeReport(*merged.image, recognition, path, form, stdout, merged.relaidOut ? &merged : nullptr, reads);
      reported = true;
    }
    if (std::ferror(stdout)) {
      // The failed write's errno may have been overwritten since (a call
      // may set it even when it succeeds); flushing what is still buffered
      // fails afresh for the same reason.
      const int seen = errno;
      errno = 0;
      writeError = std::fflush(stdout) != 0 && errno != 0 ? errno : seen != 0 ? seen : EIO;
      break;
    }
  }
  return finish(program, status, writeError);
}
