// Writes a sample image of the disk the cutter recognises: a whole 80-track
// disk whose boot sector carries the signature and whose ten blocks hold
// recognisable patterns. No real disk's contents are in it. With --format,
// the same disk in another image format the programs read, to try them on.
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include "d88_builder.h"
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

int usage(const char* program) {
  std::fprintf(stderr, "Usage: %s [--format FORMAT] OUTPUT\nFORMAT is one of:", program);
  for (const SampleFormat& format : kFormats) std::fprintf(stderr, " %s", format.name);
  std::fputs(" (d88 when not given)\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "vorindal-sample";
  const SampleFormat* format = &kFormats[0];
  const char* output = nullptr;
  if (argc == 2) {
    output = argv[1];
  } else if (argc == 4 && std::strcmp(argv[1], "--format") == 0) {
    format = nullptr;
    for (const SampleFormat& candidate : kFormats) {
      if (std::strcmp(candidate.name, argv[2]) == 0) format = &candidate;
    }
    output = argv[3];
  }
  if (output == nullptr || format == nullptr) return usage(program);
  try {
    fixture::writeFile(output, format->write(fixture::toolDisk()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
