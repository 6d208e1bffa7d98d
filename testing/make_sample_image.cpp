// Writes a sample image of the disk the cutter recognises: a whole 80-track
// disk whose boot sector carries the signature and whose ten blocks hold
// recognisable patterns. No real disk's contents are in it. With --format,
// the same disk in another image format the programs read, to try them on.
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include "d88_builder.h"
#include "exact_stdio.h"
#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "image_writers.h"
#include "scp_writer.h"

namespace {

struct SampleFormat {
  const char* name;
  std::function<fixture::Bytes(const fixture::DiskBuilder&)> write;
};

const SampleFormat kFormats[] = {
    {"d88", [](const fixture::DiskBuilder& disk) { return disk.build(); }},
    {"imd", [](const fixture::DiskBuilder& disk) { return fixture::writeImd(disk, "vorindal-sample"); }},
    {"td0", [](const fixture::DiskBuilder& disk) { return fixture::writeTeledisk(disk, true, "vorindal-sample"); }},
    {"dmk", [](const fixture::DiskBuilder& disk) { return fixture::writeDmk(disk); }},
    {"dsk", [](const fixture::DiskBuilder& disk) { return fixture::writeCpcDsk(disk, true); }},
    {"hfe", [](const fixture::DiskBuilder& disk) { return fixture::hfeV1Image(disk); }},
    {"mfm", [](const fixture::DiskBuilder& disk) { return fixture::hxcMfmImage(disk); }},
    {"scp", [](const fixture::DiskBuilder& disk) { return fixture::scpImage(disk, {}, {}); }},
};

void printUsage(const char* program, std::FILE* out) {
  std::fprintf(out, "Usage: %s [--format FORMAT] [--] OUTPUT\nFORMAT is one of:", program);
  for (const SampleFormat& format : kFormats) std::fprintf(out, " %s", format.name);
  std::fputs(" (d88 when not given)\n", out);
}

int usage(const char* program) {
  printUsage(program, stderr);
  return 1;
}

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

}  // namespace

int main(int argc, char** argv) {
  useExactStandardStreams();
  const char* program = argc > 0 && argv[0] ? argv[0] : "vorindal-sample";
  if (argc == 2 && (is(argv[1], "--help") || is(argv[1], "-h"))) {
    printUsage(program, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return 1;
  }
  const SampleFormat* format = &kFormats[0];
  int next = 1;
  if (argc > 2 && is(argv[1], "--format")) {
    format = nullptr;
    for (const SampleFormat& candidate : kFormats) {
      if (is(candidate.name, argv[2])) format = &candidate;
    }
    next = 3;
  }
  // "--" ends the options: a sample may be called "-x" after it. Without
  // it, a word that looks like an option is a mistake, not a name.
  const bool endOfOptions = next < argc && is(argv[next], "--");
  if (endOfOptions) ++next;
  const char* output = next + 1 == argc ? argv[next] : nullptr;
  if (output != nullptr && !endOfOptions && output[0] == '-') output = nullptr;
  if (output == nullptr || format == nullptr) return usage(program);
  try {
    fixture::writeFile(output, format->write(fixture::toolDisk()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
