// Drives the KryoFlux stream set decoder alone. A set is a directory of
// track files, so the input is a run of files, each a track number byte
// (2 x cylinder + side), a 24-bit little-endian length and that many bytes
// (cut to what is left); they are written as trackNN.S.raw into a
// directory of this process's own, emptied before each input, and the set
// is decoded from there, whole, and opened as the cutter opens it, each
// track read from its file when first asked, every track asked for. Checks
// what every decoder promises (decoded_disk_checks.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "d88_image.h"
#include "decoded_disk.h"
#include "decoded_disk_checks.h"
#include "flux_pll.h"
#include "kryoflux.h"
#include "open_image.h"
#include "scratch_file.h"

namespace {

// Enough files for both sides of several cylinders; more only repeat the
// work of writing them.
constexpr int kMaxFiles = 16;
constexpr std::size_t kFileHeader = 4;

const std::string& setDirectory() {
  static const std::string directory = fuzzing::scratchDirectory() + "/set";
  return directory;
}

void emptySetDirectory() {
  std::error_code error;
  std::filesystem::remove_all(setDirectory(), error);
  if (error || !std::filesystem::create_directory(setDirectory(), error) || error) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  emptySetDirectory();
  std::size_t at = 0;
  for (int files = 0; files < kMaxFiles && size - at >= kFileHeader; ++files) {
    const unsigned track = data[at];
    std::size_t length = std::size_t{data[at + 1]} | std::size_t{data[at + 2]} << 8 | std::size_t{data[at + 3]} << 16;
    at += kFileHeader;
    if (length > size - at) length = size - at;
    char name[32];
    std::snprintf(name, sizeof name, "set/track%02u.%u.raw", track / 2, track % 2);
    fuzzing::writeInput(name, data + at, length);
    at += length;
  }
  // The claim is asked as the door asks it; the decoder is driven either way.
  isKryoFluxStreamSet(setDirectory().c_str());
  DecodedDisk disk;
  std::string problem;
  const bool decoded = decodeKryoFluxStreamSet(setDirectory().c_str(), FluxPllSettings{}, disk, problem);
  fuzzing::checkDecodedDisk(decoded, problem, disk);
  static D88Image image;
  static D88Image::SectorInfo records[256];
  if (openImage(image, setDirectory().c_str(), nullptr, TrackDecoding::kWhenAsked) && image.selectDisk(0)) {
    for (int track = 0; track < kTrackCount; ++track) image.listSectorHeaders(track, records, 256);
  }
  image.open(nullptr);
  return 0;
}
