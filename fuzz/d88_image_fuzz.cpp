// Drives every operation of D88Image over an arbitrary file: each disk found
// and indexes beyond, every track listed, every listed sector read at
// several lengths, runs read from them. Buffers are heap blocks of exactly
// the size promised to the reader, so the sanitizer sees any byte too far.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "d88_image.h"
#include "scratch_file.h"

namespace {

// Keeps one input cheap enough for thousands of runs a second: a track may
// list 65,535 sectors and an image may hold 64 disks.
constexpr int kSectorsReadPerTrack = 4;
constexpr int kDisksWalked = 4;
constexpr int kMaxListedBytes = 4 * 65535;

void readExactly(D88Image& image, int track, int c, int h, int r, int n, int length) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
  const int got = image.readSector(track, c, h, r, n, buffer.data(), length);
  if (got < 0 || got > length) std::abort();
}

void runExactly(D88Image& image, int track, int c, int h, int r, int n, int total) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(total));
  const int got = image.readSectors(track, c, h, r, n, buffer.data(), total);
  if (got < 0 || got > total) std::abort();
  // The same run told in detail, every sector looked up: the same count.
  SectorRun run{};
  std::vector<SectorRead> sectors;
  if (image.readSectors(track, c, h, r, n, buffer.data(), total, &run, &sectors) != got) std::abort();
  if (run.whole != got || run.delivered < got || run.delivered > total) std::abort();
  int steps = 0;
  for (const SectorRead& sector : sectors) {
    if (sector.got < 0 || sector.got > sector.step || (!sector.found && sector.got != 0)) std::abort();
    steps += sector.step;
  }
  if (steps > total) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One object for all inputs, as a long-lived caller would hold it: every
  // open replaces the file of the input before.
  // The scratch directory first: made before, and so removed after, the
  // image that holds a file inside it.
  static const std::string& directory = fuzzing::scratchDirectory();
  (void)directory;
  static D88Image image;
  static std::vector<std::uint8_t> ids(kMaxListedBytes);
  static std::vector<D88Image::SectorInfo> headers(65535);
  const std::string path = fuzzing::writeInput("image.d88", data, size);
  if (!image.open(path.c_str())) std::abort();
  const int disks = image.diskCount();
  if (disks < 0 || disks > kMaxDisks) std::abort();

  // The sector range comes from the input's last bytes, negatives included.
  const int first = size >= 2 ? static_cast<std::int8_t>(data[size - 2]) : 1;
  const int last = size >= 1 ? static_cast<std::int8_t>(data[size - 1]) : 5;

  for (int disk = -1; disk <= disks + 1; ++disk) {
    const bool selected = image.selectDisk(disk);
    if (selected != (disk >= 0 && disk < disks)) std::abort();
    image.setSectorRange(first, last);
    // Every disk is selected; the tracks of the first few and the last are walked.
    if (disk >= kDisksWalked && disk < disks - 1) continue;
    for (int track = -1; track <= kTrackCount; ++track) {
      const int listed = image.listSectorIds(track, ids.data(), kMaxListedBytes);
      if (listed < 0 || listed % 4 != 0 || listed > kMaxListedBytes) std::abort();
      // The header walk is the same walk: it must list the same records.
      const D88Image::TrackWalk walk = image.listSectorHeaders(track, headers.data(), 65535);
      if (walk.sectors != listed / 4) std::abort();
      for (int i = 0; i < walk.sectors; ++i) {
        const D88Image::SectorInfo& h = headers[static_cast<std::size_t>(i)];
        const std::uint8_t* id = &ids[static_cast<std::size_t>(4 * i)];
        if (h.c != id[0] || h.h != id[1] || h.r != id[2] || h.n != id[3]) std::abort();
        // A listed header was read whole, so it lies inside the input; its
        // density, deleted mark and status are its own bytes 6, 7 and 8.
        if (h.headerOffset > size || size - h.headerOffset < kSectorHeaderSize) std::abort();
        const std::uint8_t* raw = data + h.headerOffset;
        if (h.density != raw[kSectorDensityOffset] || h.deleted != raw[kSectorDeletedOffset] ||
            h.status != raw[kSectorStatusOffset]) {
          std::abort();
        }
      }
      const int sectors = listed / 4;
      for (int i = 0; i < sectors; ++i) {
        // The first few and the last, where a walk has gone furthest.
        if (i == kSectorsReadPerTrack && sectors > kSectorsReadPerTrack + 1) i = sectors - 1;
        const std::uint8_t* id = &ids[static_cast<std::size_t>(4 * i)];
        for (int length : {0, 1, 1025}) readExactly(image, track, id[0], id[1], id[2], id[3], length);
        for (int total : {1, 3000}) runExactly(image, track, id[0], id[1], id[2], id[3], total);
      }
    }
  }
  image.open(nullptr);
  return 0;
}
