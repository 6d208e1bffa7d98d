// d88info: shows what a D88 image holds and what vorindal-cut would make of
// it.
#include "d88info.h"

#include <cstdio>
#include <cstring>

#include "d88_image.h"
#include "d88_report.h"
#include "open_image.h"

namespace {

constexpr char kUsage[] =
    "Usage: %s IMAGE\n"
    "Shows the disks, tracks and sectors of a D88 image, what looks wrong in it,\n"
    "which disk vorindal-cut would cut, and whether it would cut each block.\n";

D88Image image;

}  // namespace

int runD88info(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88info";
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::printf(kUsage, program);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("d88info %s\n", VORINDAL_VERSION);
    return 0;
  }
  // Anything else that looks like an option is a mistake, not a file name;
  // a file called "-x" can be named "./-x".
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fprintf(stderr, kUsage, program);
    return 1;
  }
  const char* path = argv[1];
  ImageRecognition recognition;
  if (!openImage(image, path, &recognition)) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path);
    return 1;
  }
  // The length as the reader sees it: of a file, a block device, or the
  // spool of a pipe, which the file system could not tell.
  writeReport(image, path, image.fileSize(), recognition, stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
