// Drives one image format's decoder over arbitrary bytes, without the door:
// the format is chosen when the target is built (VORINDAL_FUZZ_FORMAT, a
// decoder's name below), so each decoder gets its own corpus and its own
// count of executions. Checks what every decoder promises, whether it
// succeeds or stops at damage: tracks holding sectors at distinct places
// (at any cylinder a byte can name), records of known statuses and
// densities, data within the bounds of a sector and of the spool, and a
// problem said, in printable ASCII, whenever it fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "d88_image.h"
#include "d88_layout.h"
#include "decoded_disk.h"
#include "image_format.h"
#include "track_placement.h"

#ifndef VORINDAL_FUZZ_FORMAT
#error "VORINDAL_FUZZ_FORMAT names the decoder this target drives"
#endif

namespace {

using Decoder = bool (*)(const std::uint8_t*, std::size_t, DecodedDisk&, std::string&);
using Claim = bool (*)(const std::uint8_t*, std::size_t, std::uint64_t);

struct Target {
  const char* name;
  Claim claims;
  Decoder decode;
};

constexpr Target kTargets[] = {
    {"imd", claimsImd, decodeImd},           {"teledisk", claimsTeledisk, decodeTeledisk},
    {"cpc_dsk", claimsCpcDsk, decodeCpcDsk}, {"hfe", claimsHfe, decodeHfe},
    {"hxc_mfm", claimsHxcMfm, decodeHxcMfm}, {"scp", claimsScp, decodeScp},
    {"dmk", claimsDmk, decodeDmk},           {"raw_2d", claimsRaw2d, decodeRaw2d},
};

const Target& chosen() {
  for (const Target& target : kTargets) {
    if (std::strcmp(target.name, VORINDAL_FUZZ_FORMAT) == 0) return target;
  }
  std::abort();
}

// Large enough for any sector a format can state (a 16-bit length).
constexpr std::size_t kMaxSectorData = 65536;

bool knownStatus(std::uint8_t status) {
  return status == kStatusNormal || status == kStatusIdCrcError || status == kStatusDataCrcError ||
         status == kStatusNoAddressMark || status == kStatusNoDataMark;
}

void check(const DecodedDisk& disk) {
  std::set<std::pair<int, int>> places;
  std::size_t bytes = 0;
  for (const DecodedTrack& track : disk.tracks) {
    // Placed as the door places every decoded disk: each track has its
    // place in the D88 table.
    if (d88TrackIndex(track) < 0) std::abort();
    // A track with no sector takes no place (IMD pads with such tracks).
    if (!track.sectors.empty() && !places.insert({track.cylinder, track.head}).second) std::abort();
    for (const DecodedSector& sector : track.sectors) {
      if (!knownStatus(sector.status)) std::abort();
      if (sector.deleted != 0x00 && sector.deleted != kStatusDeleted) std::abort();
      if (sector.density != kDensityDouble && sector.density != kDensitySingle && sector.density != kDensityHigh) {
        std::abort();
      }
      if (sector.data.size() > kMaxSectorData) std::abort();
      bytes += sector.data.size();
    }
  }
  if (bytes > kMaxSpoolSize) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Target& target = chosen();
  if (size > kMaxSpoolSize) return 0;
  // The claim sees what the door shows it; its answer must not matter to
  // the decoder, which is driven either way.
  target.claims(data, size < kClaimPrefixSize ? size : kClaimPrefixSize, size);
  DecodedDisk disk;
  std::string problem;
  const bool decoded = target.decode(data, size, disk, problem);
  if (!decoded && problem.empty()) std::abort();
  for (const char c : problem) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) std::abort();
  }
  // Whatever cylinder or head a byte names, placing the tracks (a double
  // step undone, a track past the table left out) must give a disk the
  // table can hold.
  placeDecodedTracks(disk);
  check(disk);
  return 0;
}
