// d88convert: writes the disk of an image in any format the programs read
// as a D88 file, for emulators that read only D88.
#include "d88convert.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "d88_image.h"
#include "disk_reads.h"
#include "open_image.h"
#include "replace_file.h"

namespace {

constexpr char kUsage[] = "Usage: %s IMAGE [IMAGE ...] OUT.d88\n";
constexpr char kHelpText[] =
    "Writes the disk of IMAGE as a D88 file OUT.d88, for emulators that read\n"
    "only D88. IMAGE may be D88 (copied as it is), IMD, Teledisk, CPC DSK,\n"
    "DMK, HFE, HxC MFM, SuperCard Pro, a raw 2D dump or a directory of\n"
    "KryoFlux stream files; it is recognised by its content, not its name.\n"
    "- reads the image from standard input.\n"
    "OUT.d88 is replaced through a temporary file and a rename, never written\n"
    "through a link, and never when it is IMAGE itself. -- ends the options;\n"
    "a file whose name starts with - is named as ./-name, or after --.\n"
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
    "  1  wrong arguments, an IMAGE cannot be read as a disk, or the reads are\n"
    "     not of one disk\n"
    "  2  OUT.d88 cannot be created or written, or is an IMAGE itself\n";

// The disk of the run: the one image, or the reads merged.
std::unique_ptr<D88Image> opened;

bool isOption(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// Anything else that starts with "-" is a mistake, not a file name; "-"
// alone is standard input, for the image only.
bool looksLikeAnOption(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// The bytes the reader holds: a D88 file's own, or a decoded disk's layout.
bool readWholeImage(D88Image& image, std::vector<std::uint8_t>& bytes) {
  const std::uint64_t size = image.fileSize();
  if (size > kMaxSpoolSize) return false;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return image.readBytes(0, bytes.data(), bytes.size()) == bytes.size();
}

// Whether each read is a disk; if not, says why.
bool eachReadIsADisk(const char* program, const MergedReads& reads) {
  for (const ReadInfo& read : reads.reads) {
    const char* input = read.path.c_str();
    if (read.recognition.kind == ImageRecognition::Kind::kBroken) {
      std::fprintf(stderr, "%s: %s carries the signature of %s but cannot be read as one: %s\n", program, input,
                   read.recognition.claimed.c_str(), read.recognition.problem.c_str());
      return false;
    }
    if (read.diskCount == 0) {
      std::fprintf(stderr, "%s: %s holds no disk in any format d88convert reads\n", program, input);
      return false;
    }
  }
  return true;
}

int convert(const char* program, const std::vector<const char*>& inputs, const char* output) {
  MergedReads reads = mergeReads(inputs);
  if (reads.outcome == MergedReads::Outcome::kCannotOpen) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, inputs[static_cast<std::size_t>(reads.failedRead - 1)]);
    return kConvertCannotRead;
  }
  if (!eachReadIsADisk(program, reads)) return kConvertCannotRead;
  if (reads.outcome == MergedReads::Outcome::kDisagree) {
    std::fprintf(stderr, "%s: %s\n", program, describeDisagreement(reads.disagreement, inputs).c_str());
    return kConvertCannotRead;
  }
  opened = std::move(reads.image);
  D88Image& image = *opened;
  const char* input = inputs.front();
  if (image.fileSize() > kMaxSpoolSize) {
    std::fprintf(stderr, "%s: %s is larger than the %" PRIu64 " bytes d88convert converts\n", program, input,
                 static_cast<std::uint64_t>(kMaxSpoolSize));
    return kConvertCannotRead;
  }
  std::vector<std::uint8_t> bytes;
  if (!readWholeImage(image, bytes)) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, input);
    return kConvertCannotRead;
  }

  // Through a pipe the input has no identity to protect; by path or by
  // redirection it is the file it came from, also when it was decoded.
  // Every read is checked, the first by writeOutputFile.
  const OutputResult result = namesALaterRead(output, reads.identities)
                                  ? OutputResult::kIsImage
                                  : writeOutputFile(output, bytes.data(), bytes.size(), image.identity());
  // Closed before anything else: an open file cannot be removed on Windows,
  // and callers that run the program in-process clean up after it.
  opened.reset();
  switch (result) {
    case OutputResult::kWritten:
      return kConvertDone;
    case OutputResult::kIsImage:
      std::fprintf(stderr, "%s: %s is the image itself; it is left alone\n", program, output);
      return kConvertCannotWrite;
    case OutputResult::kIsDirectory:
    case OutputResult::kCannotCreate:
      std::fprintf(stderr, "%s: cannot create %s\n", program, output);
      return kConvertCannotWrite;
    case OutputResult::kCannotWrite:
      std::fprintf(stderr, "%s: cannot write %s\n", program, output);
      return kConvertCannotWrite;
  }
  return kConvertCannotWrite;
}

}  // namespace

int runD88convert(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88convert";
  if (argc == 2 && (isOption(argv[1], "-h") || isOption(argv[1], "--help"))) {
    std::printf(kUsage, program);
    std::fputs(kHelpText, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kConvertDone : kConvertCannotRead;
  }
  if (argc == 2 && (isOption(argv[1], "-V") || isOption(argv[1], "--version"))) {
    std::printf("d88convert %s\n", VORINDAL_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kConvertDone : kConvertCannotRead;
  }
  // After "--" every word is a name, whatever it looks like; "-" is still
  // standard input for an image, and never an output name.
  const bool endOfOptions = argc >= 4 && isOption(argv[1], "--");
  const int first = endOfOptions ? 2 : 1;
  bool wrong = argc - first < 2;
  for (int i = first; !wrong && !endOfOptions && i < argc - 1; ++i) wrong = looksLikeAnOption(argv[i]);
  const char* output = argc - first >= 2 ? argv[argc - 1] : "";
  if (wrong || (!endOfOptions && output[0] == '-') || isOption(output, "-")) {
    std::fprintf(stderr, kUsage, program);
    return kConvertCannotRead;
  }
  return convert(program, std::vector<const char*>(argv + first, argv + argc - 1), output);
}
