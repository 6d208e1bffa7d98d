// d88convert: writes the disk of an image in any format the programs read
// as a D88 file, for emulators that read only D88.
#include "d88convert.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "d88_image.h"
#include "open_image.h"
#include "replace_file.h"

namespace {

constexpr char kUsage[] = "Usage: %s IMAGE OUT.d88\n";
// The first paragraph names the formats the door reads, in the table's words.
constexpr std::size_t kHelpWidth = 72;
constexpr char kHelpTextBeforeFormats[] =
    "Writes the disk of IMAGE as a D88 file OUT.d88, for emulators that read only D88. IMAGE may be D88 (copied "
    "as it is), ";
constexpr char kHelpTextAfterFormats[] =
    " dump; it is recognised by its content, not its name. - reads the image from standard input.";
constexpr char kHelpText[] =
    "OUT.d88 is replaced through a temporary file and a rename, never written\n"
    "through a link, and never when it is IMAGE itself. -- ends the options;\n"
    "a file whose name starts with - is named as ./-name, or after --.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status:\n"
    "  0  written\n"
    "  1  wrong arguments, or IMAGE cannot be read as a disk\n"
    "  2  OUT.d88 cannot be created or written, or is IMAGE itself\n";

D88Image image;

bool isOption(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// Anything else that starts with "-" is a mistake, not a file name; "-"
// alone is standard input, for the image only.
bool looksLikeAnOption(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// The bytes the reader holds: a D88 file's own, or a decoded disk's layout.
bool readWholeImage(std::vector<std::uint8_t>& bytes) {
  const std::uint64_t size = image.fileSize();
  if (size > kMaxSpoolSize) return false;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return image.readBytes(0, bytes.data(), bytes.size()) == bytes.size();
}

int convert(const char* program, const char* input, const char* output) {
  ImageRecognition recognition;
  errno = 0;
  if (!openImage(image, input, &recognition)) {
    const std::string reason = !recognition.failure.empty() ? recognition.failure
                               : errno != 0                 ? std::strerror(errno)
                                                            : "unreadable";
    std::fprintf(stderr, "%s: cannot read %s: %s\n", program, input, reason.c_str());
    return kConvertCannotRead;
  }
  if (recognition.kind == ImageRecognition::Kind::kDecoded && !recognition.problem.empty()) {
    std::fprintf(stderr, "%s: warning: %s is damaged (%s); the tracks before the damage are written\n", program,
                 input, recognition.problem.c_str());
  }
  if (recognition.kind == ImageRecognition::Kind::kBroken) {
    std::fprintf(stderr, "%s: %s carries the signature of %s but cannot be read as one: %s\n", program, input,
                 recognition.claimed.c_str(), recognition.problem.c_str());
    return kConvertCannotRead;
  }
  if (image.diskCount() == 0 || recognition.kind == ImageRecognition::Kind::kNone) {
    std::fprintf(stderr, "%s: %s holds no disk in any format d88convert reads\n", program, input);
    return kConvertCannotRead;
  }
  if (image.fileSize() > kMaxSpoolSize) {
    std::fprintf(stderr, "%s: %s is larger than the %" PRIu64 " bytes d88convert converts\n", program, input,
                 static_cast<std::uint64_t>(kMaxSpoolSize));
    return kConvertCannotRead;
  }
  std::vector<std::uint8_t> bytes;
  if (!readWholeImage(bytes)) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, input);
    return kConvertCannotRead;
  }

  // Through a pipe the input has no identity to protect; by path or by
  // redirection it is the file it came from, also when it was decoded.
  const OutputResult result = writeOutputFile(output, bytes.data(), bytes.size(), image.identity());
  // Closed before anything else: an open file cannot be removed on Windows,
  // and callers that run the program in-process clean up after it.
  image.open(nullptr);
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
    const std::string formats =
        wrappedParagraph(kHelpTextBeforeFormats + formatListInWords("a ") + kHelpTextAfterFormats, kHelpWidth);
    std::fputs(formats.c_str(), stdout);
    std::fputs(kHelpText, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kConvertDone : kConvertCannotRead;
  }
  if (argc == 2 && (isOption(argv[1], "-V") || isOption(argv[1], "--version"))) {
    std::printf("d88convert %s\n", VORINDAL_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kConvertDone : kConvertCannotRead;
  }
  // After "--" both words are names, whatever they look like; "-" is still
  // standard input for the image, and never an output name.
  const bool endOfOptions = argc == 4 && isOption(argv[1], "--");
  char** names = endOfOptions ? argv + 2 : argv + 1;
  if ((argc != 3 && !endOfOptions) || (!endOfOptions && (looksLikeAnOption(names[0]) || names[1][0] == '-')) ||
      isOption(names[1], "-")) {
    std::fprintf(stderr, kUsage, program);
    return kConvertCannotRead;
  }
  return convert(program, names[0], names[1]);
}
