// d88convert: writes the disk of an image in any format the programs read
// as a D88 file, for emulators that read only D88.
#include "d88convert.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "d88_image.h"
#include "d88_layout.h"
#include "cutting_plan.h"
#include "disk_reads.h"
#include "formatted_text.h"
#include "image_format.h"
#include "message_catalog.h"
#include "open_image.h"
#include "program_frame.h"
#include "replace_file.h"
#include "archive_members.h"
#include "command_line.h"
#include "shown_name.h"
#include "termination_signals.h"

namespace {

constexpr char kUsage[] = N_("Usage: %s IMAGE [IMAGE ...] OUT.d88\n");
// The first paragraph names the formats the door reads, in the table's words.
constexpr std::size_t kHelpWidth = 72;
constexpr char kHelpTextBeforeFormats[] =
    "Writes the disk of IMAGE as a D88 file OUT.d88, for emulators that read only D88. IMAGE may be D88 (copied "
    "as it is), ";
constexpr char kHelpTextAfterFormats[] =
    " dump, or a directory of KryoFlux stream files; it is recognised by its content, not its name. Input that is "
    "no disk image is refused.";
constexpr char kHelpText[] = N_(
    "- reads the image from standard input; - as OUT.d88 writes the D88 to\n"
    "standard output. OUT.d88 is replaced through a temporary file and a\n"
    "rename, never written through a link, and never when it is an IMAGE\n"
    "itself or a device. -- ends the options; - is still standard input after\n"
    "it, and a file whose name starts with - is named as ./-name, or after --.\n"
    "Several images are several reads of one disk: OUT.d88 is the best disk\n"
    "they hold together, each sector from the first read that read it cleanly\n"
    "(or rebuilt where its CRC can tell); reads that disagree are refused.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status:\n"
    "  0  written\n"
    "  1  wrong arguments, an IMAGE cannot be read as a disk, the reads are\n"
    "     not of one disk, or this text could not be written\n"
    "  2  OUT.d88 cannot be created or written, or is an IMAGE itself\n");
// The first paragraph in Japanese, which is not wrapped at spaces: the
// formats by their names.
constexpr char kHelpFormatsJapanese[] = N_("Writes the disk of IMAGE as a D88 file OUT.d88 (formats: %s).");

// A D88 disk that claims more than this is no disk d88convert can write:
// the output is written from one buffer of at most the spool bound.
constexpr std::uint64_t kMaxDiskSize = kMaxSpoolSize;

bool isOption(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// What is written: the input's first `length` bytes, or nothing (with why
// not, when there is more to say than that no disk is there), and what the
// user is told.
struct DiskVerdict {
  std::uint64_t length = 0;
  bool refused = false;
  std::string reason;   // of a refusal; may be empty
  std::string warning;  // empty: nothing to say
};

// Whether disk `index` of a D88 chain looks like a disk: a size that covers
// its header and is one d88convert can write, and a track table whose
// entries all lie inside that size, after the table. Only asked of a chain
// that does not fill the file exactly: one that does is a D88 by the
// door's own rule.
std::string diskProblem(D88Image& image, int index) {
  if (!image.selectDisk(index)) return formatted("disk %d cannot be read", index);
  const D88HeaderCheck check = image.headerCheck();
  const std::uint32_t size = check.size;
  if (!check.coversHeader()) {
    return formatted("the size field of disk %d (%" PRIu32 ") does not even cover its header", index, size);
  }
  if (size > kMaxDiskSize) {
    return formatted("the size field of disk %d (%" PRIu32 ") is larger than any disk d88convert converts", index,
                     size);
  }
  // Any media byte is read, and a disk of no tracks is written as it is;
  // a track outside the disk is not.
  if (check.firstOutside >= 0) {
    return formatted("track %d of disk %d starts at 0x%" PRIx32 ", outside the disk's %" PRIu32 " bytes",
                     check.firstOutside, index, check.firstOutsideEntry, size);
  }
  return "";
}

// Whether the input holds disks, and how much of it to write. A decoded disk
// is one by the door's word. A D88 chain is written whole when it fills the
// input exactly; when its last disk runs past the end of the input, as cut
// short, with a warning; when bytes that hold no disk follow it, without
// them, with a warning. Anything else is no disk image. (What the door
// tells of a D88 today is the disk count and the chain's end; this is the
// one place that reads them for the purpose.)
DiskVerdict judgeDisks(D88Image& image, const ImageRecognition& recognition) {
  DiskVerdict verdict;
  const std::uint64_t size = image.fileSize();
  verdict.length = size;
  if (recognition.kind == ImageRecognition::Kind::kDecoded) return verdict;
  const std::uint64_t chainEnd = image.chainEnd();
  int disks = image.diskCount();
  if (disks == 0) {
    verdict.refused = true;
    // An empty file needs no more words than the message's own.
    if (size > 0) {
      verdict.reason = formatted("its %" PRIu64 " bytes are fewer than a D88 disk header's %d", size, kDiskHeaderSize);
    }
    return verdict;
  }
  // The scan counts the header whose size field ended it; a size below the
  // header's own leaves the chain where that header starts. (A device
  // such as /dev/zero has no size, and such a header at its start.)
  if (image.diskOffset(disks - 1) == chainEnd) --disks;
  if (disks > 0 && chainEnd == size) return verdict;
  for (int disk = 0; disk < std::max(disks, 1); ++disk) {
    const std::string problem = diskProblem(image, disk);
    if (!problem.empty()) {
      verdict.refused = true;
      verdict.reason = "no format's signature, and not a D88 image: " + problem;
      return verdict;
    }
  }
  if (chainEnd > size) {
    verdict.warning =
        formatted("the file ends %" PRIu64 " bytes before the end of its last disk; written as it is", chainEnd - size);
    return verdict;
  }
  verdict.length = chainEnd;
  if (disks == kMaxDisks) {
    verdict.warning = formatted("the %" PRIu64 " bytes after the %dth disk are not looked at and are left out",
                                size - chainEnd, kMaxDisks);
  } else {
    verdict.warning =
        formatted("the %" PRIu64 " bytes after the last disk hold no disk and are left out", size - chainEnd);
  }
  return verdict;
}

// The first `length` bytes the reader holds: a D88 file's own, or a decoded
// disk laid out by the D88 writer.
bool readImage(D88Image& image, std::uint64_t length, std::vector<std::uint8_t>& bytes) {
  if (length > kMaxSpoolSize) return false;
  if (image.disk() != nullptr) {
    std::vector<std::string> notes;
    std::string problem;
    return layOutAsD88(*image.disk(), kMaxSpoolSize, bytes, notes, problem) && bytes.size() == length;
  }
  try {
    bytes.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) { return false; }
  return image.readBytes(0, bytes.data(), bytes.size()) == bytes.size();
}


// The D88 on standard output ("-"), or at the name by the output rule.
int writeOutput(const char* program, const char* output, const std::vector<std::uint8_t>& bytes,
                const std::vector<FileIdentity>& inputs) {
  if (isOption(output, "-")) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (standardOutputWritten() && written) return kConvertDone;
    std::fprintf(stderr, tr("%s: cannot write standard output\n"), program);
    return kConvertCannotWrite;
  }
  // Through a pipe the input has no identity to protect; by path or by
  // redirection it is the file it came from, also when it was decoded.
  // Every read is checked, the first by writeOutputFile.
  const OutputResult result = namesALaterRead(output, inputs)
                                  ? OutputResult::kIsImage
                                  : writeOutputFile(output, bytes.data(), bytes.size(), inputs.front());
  const std::string shown = shownName(output);
  switch (result) {
    case OutputResult::kWritten: return kConvertDone;
    case OutputResult::kIsImage:
      std::fprintf(stderr, tr("%s: %s is the image itself; it is left alone\n"), program, shown.c_str());
      return kConvertCannotWrite;
    case OutputResult::kIsDevice:
      std::fprintf(stderr, tr("%s: cannot create %s: it is a device, not a file\n"), program, shown.c_str());
      return kConvertCannotWrite;
    case OutputResult::kIsDirectory:
    case OutputResult::kCannotCreate:
      std::fprintf(stderr, tr("%s: cannot create %s\n"), program, shown.c_str());
      return kConvertCannotWrite;
    case OutputResult::kCannotWrite:
      std::fprintf(stderr, tr("%s: cannot write %s\n"), program, shown.c_str());
      return kConvertCannotWrite;
  }
  return kConvertCannotWrite;
}

// Whether a read, as the door opened it, is a disk d88convert writes; says
// why not, and keeps what it warns of. `length` gets how much of it a D88
// file's own bytes give.
bool judgeRead(const char* program, const std::string& shown, const ImageRecognition& recognition, D88Image& image,
               std::vector<std::string>& warnings, std::uint64_t& length) {
  if (recognition.kind == ImageRecognition::Kind::kDecoded && !recognition.problem.empty()) {
    std::fprintf(stderr, tr("%s: warning: %s is damaged (%s); the tracks before the damage are written\n"), program,
                 shown.c_str(), trText(recognition.problem).c_str());
  }
  if (recognition.kind == ImageRecognition::Kind::kBroken) {
    std::fprintf(stderr, tr("%s: %s carries the signature of %s but cannot be read as one: %s\n"), program,
                 shown.c_str(), recognition.claimed.c_str(), trText(recognition.problem).c_str());
    return false;
  }
  // A disk without a sector is no disk to write: an empty D88 would pass
  // for a conversion.
  const std::string noSector = noSectorFound(recognition);
  if (!noSector.empty()) {
    std::fprintf(stderr, tr("%s: %s holds no disk: %s\n"), program, shown.c_str(), trText(noSector).c_str());
    return false;
  }
  // A pipe that went on past the bound is refused as the same bytes by path
  // are: what was kept is not the whole input.
  if (image.fileSize() > kMaxSpoolSize || recognition.inputSize > kMaxSpoolSize || image.spoolTruncated()) {
    std::fprintf(stderr, tr("%s: %s is larger than the %s bytes d88convert converts\n"), program, shown.c_str(),
                 std::to_string(static_cast<std::uint64_t>(kMaxSpoolSize)).c_str());
    return false;
  }
  const DiskVerdict verdict = judgeDisks(image, recognition);
  if (verdict.refused) {
    if (verdict.reason.empty()) {
      std::fprintf(stderr, tr("%s: %s holds no disk in any format d88convert reads\n"), program, shown.c_str());
    } else {
      std::fprintf(stderr, tr("%s: %s holds no disk in any format d88convert reads: %s\n"), program, shown.c_str(),
                   trText(verdict.reason).c_str());
    }
    return false;
  }
  if (!verdict.warning.empty()) warnings.push_back(wordsWith(tr("%s: %s"), shown.c_str(), trText(verdict.warning).c_str()));
  length = verdict.length;
  return true;
}

int convert(const char* program, const std::vector<const char*>& inputs, const char* output) {
  std::vector<std::string> shown;
  for (const char* input : inputs) shown.push_back(shownName(input));
  std::vector<std::string> warnings;
  std::uint64_t firstLength = 0;
  std::size_t judged = 0;
  MergedReads reads = mergeReads(inputs, false, [&](const ReadInfo& read, D88Image& image) {
    std::uint64_t length = 0;
    const bool disk = judgeRead(program, shown[judged], read.recognition, image, warnings, length);
    if (judged++ == 0) firstLength = length;
    return disk;
  }, TrackDecoding::kEvery, {}, toolDiskChoice);
  if (reads.outcome == MergedReads::Outcome::kRefused) return kConvertCannotRead;
  if (reads.outcome == MergedReads::Outcome::kCannotOpen) {
    // Why, in the system's words or the door's.
    const std::string reason = failureReason(reads.failure, reads.openError);
    std::fprintf(stderr, tr("%s: cannot read %s: %s\n"), program,
                 shown[static_cast<std::size_t>(reads.failedRead - 1)].c_str(), trText(reason).c_str());
    return kConvertCannotRead;
  }
  if (reads.outcome == MergedReads::Outcome::kDisagree) {
    std::vector<const char*> names;
    for (const std::string& name : shown) names.push_back(name.c_str());
    std::fprintf(stderr, tr("%s: %s\n"), program, trText(describeDisagreement(reads.disagreement, names)).c_str());
    return kConvertCannotRead;
  }
  // One read is written as its file holds it; a merged disk as laid out.
  const std::uint64_t length = reads.relaidOut ? reads.image->fileSize() : firstLength;
  std::vector<std::uint8_t> bytes;
  if (!readImage(*reads.image, length, bytes)) {
    std::fprintf(stderr, tr("%s: cannot read %s\n"), program, shown.front().c_str());
    return kConvertCannotRead;
  }
  // Closed before anything is written: an open file cannot be removed on
  // Windows, and callers that run the program in-process clean up after it.
  reads.image.reset();
  for (const std::string& warning : warnings) std::fprintf(stderr, tr("%s: warning: %s\n"), program, warning.c_str());
  return writeOutput(program, output, bytes, reads.identities);
}


}  // namespace

int runD88convert(int argc, char** argv) {
  // A reader of the D88 on standard output that has gone away, or a
  // file-size limit, is a write failure that is named, not the end.
  ignoreBrokenPipeSignal();
  ignoreFileSizeLimitSignal();
  ProgramFrame frame;
  frame.ownName = "d88convert";
  // Only -h or -V alone is an option. After a first "--" every word is a
  // name, whatever it looks like; "-" is still standard input for an image
  // and standard output for the D88. Any other word that looks like an
  // option is a mistake: a file called "-x" is named "./-x".
  frame.rules = OptionRules{{}, OptionRules::Place::kAlone, OptionRules::Unknown::kUsageError};
  frame.help = [](const char* program) {
    std::printf(tr(kUsage), program);
    if (languageInUse() == Language::kEnglish) {
      const std::string formats =
          wrappedParagraph(kHelpTextBeforeFormats + formatListInWords("a ") + kHelpTextAfterFormats + " " +
                               archivesInWords(),
                           kHelpWidth);
      std::fputs(formats.c_str(), stdout);
    } else {
      std::string names = "D88";
      for (const char* name : otherFormatNames()) names += std::string(tr(", ")) + trText(name);
      std::printf("%s\n%s\n", wordsWith(tr(kHelpFormatsJapanese), names.c_str()).c_str(),
                  trText(archivesInWords()).c_str());
    }
    std::fputs(tr(kHelpText), stdout);
  };
  frame.usage = [](const char* program) { std::fprintf(stderr, tr(kUsage), program); };
  frame.cannotWriteOutput = [](const char* program) {
    std::fprintf(stderr, tr("%s: cannot write standard output\n"), program);
  };
  // The images, then the output; standard input among the images once.
  frame.lineFits = [](const CommandLine& line) {
    const std::vector<const char*>& names = line.names;
    return names.size() >= 2 && !namesStandardInputTwice(std::vector<const char*>(names.begin(), names.end() - 1));
  };
  frame.done = kConvertDone;
  frame.cannotStart = kConvertCannotRead;
  const FramedRun run = frameRun(argc, argv, frame);
  if (run.answered) return run.status;
  const char* program = run.program;
  const CommandLine& line = run.line;
  return convert(program, std::vector<const char*>(line.names.begin(), line.names.end() - 1), line.names.back());
}
