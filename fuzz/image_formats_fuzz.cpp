// Drives the door over arbitrary bytes, as a spooled pipe would bring them:
// recognition (the D88 rule, every format's claim, the claimed format's
// decoder), the reader opened on a decoded disk, and a walk over every
// track and sector. Checks what the door promises: the input's own bytes
// unless a disk was decoded, a decoded disk read exactly as the D88 writer's
// layout of it reads, holding exactly the decoded tracks, and the same disk
// read alike when its tracks are decoded as they are asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "d88_image.h"
#include "d88_layout.h"
#include "image_format.h"
#include "open_archive.h"
#include "open_image.h"

namespace {

// A track may hold 65,535 records; reading a few of each keeps an input cheap.
constexpr int kSectorsReadPerTrack = 4;
constexpr int kMaxRecords = 65535;

void walkEveryTrack(D88Image& image, const ImageRecognition& recognition) {
  static std::vector<D88Image::SectorInfo> records(kMaxRecords);
  static std::vector<std::uint8_t> buffer(65536);
  // The decoded tracks by the index the layout gave them, the first at each.
  const DecodedTrack* placed[kTrackCount] = {};
  if (recognition.kind == ImageRecognition::Kind::kDecoded) {
    for (const DecodedTrack& track : recognition.disk->tracks) {
      const int index = d88TrackIndex(track);
      if (index >= 0 && placed[index] == nullptr) placed[index] = &track;
    }
  }
  for (int disk = 0; disk < image.diskCount(); ++disk) {
    if (!image.selectDisk(disk)) std::abort();
    for (int track = 0; track < kTrackCount; ++track) {
      const D88Image::TrackWalk walk = image.listSectorHeaders(track, records.data(), kMaxRecords);
      if (walk.sectors < 0 || walk.sectors > kMaxRecords) std::abort();
      if (recognition.kind == ImageRecognition::Kind::kDecoded) {
        const std::size_t expected = placed[track] == nullptr ? 0 : placed[track]->sectors.size();
        if (static_cast<std::size_t>(walk.sectors) != expected) std::abort();
        for (int i = 0; i < walk.sectors; ++i) {
          const DecodedSector& want = placed[track]->sectors[static_cast<std::size_t>(i)];
          const D88Image::SectorInfo& got = records[static_cast<std::size_t>(i)];
          if (got.c != want.c || got.h != want.h || got.r != want.r || got.n != want.n || got.status != want.status ||
              got.deleted != want.deleted || got.density != want.density || got.sectorCount != expected) {
            std::abort();
          }
        }
      }
      for (int i = 0; i < walk.sectors && i < kSectorsReadPerTrack; ++i) {
        const D88Image::SectorInfo& record = records[static_cast<std::size_t>(i)];
        const int got = image.readSector(track, record.c, record.h, record.r, record.n, buffer.data(),
                                         static_cast<int>(buffer.size()));
        // The first record with this ID answers, which need not be this one.
        if (got < 0 || got > static_cast<int>(buffer.size())) std::abort();
      }
    }
  }
}

// A decoded disk reads as the D88 writer's layout of it, parsed as a D88
// file: the same table, size, records, offsets and bytes.
void compareWithLayout(D88Image& model) {
  static D88Image written;
  static std::vector<D88Image::SectorInfo> wanted(kMaxRecords), got(kMaxRecords);
  static std::vector<std::uint8_t> wantBytes(65536), gotBytes(65536);
  std::vector<std::uint8_t> layout;
  std::vector<std::string> notes;
  std::string problem;
  if (model.disk() == nullptr || !layOutAsD88(*model.disk(), kMaxSpoolSize, layout, notes, problem) ||
      layout.size() != model.fileSize() || !written.openMemory(std::move(layout)) || !written.selectDisk(0) ||
      !model.selectDisk(0) || written.diskSize() != model.diskSize() || written.mediaType() != model.mediaType() ||
      std::memcmp(written.diskNameField(), model.diskNameField(), kDiskNameSize) != 0) {
    std::abort();
  }
  for (int track = 0; track < kTrackCount; ++track) {
    if (written.trackEntry(track) != model.trackEntry(track)) std::abort();
    const D88Image::TrackWalk a = written.listSectorHeaders(track, wanted.data(), kMaxRecords);
    const D88Image::TrackWalk b = model.listSectorHeaders(track, got.data(), kMaxRecords);
    if (a.sectors != b.sectors || a.end != b.end) std::abort();
    for (int i = 0; i < a.sectors; ++i) {
      const D88Image::SectorInfo& x = wanted[static_cast<std::size_t>(i)];
      const D88Image::SectorInfo& y = got[static_cast<std::size_t>(i)];
      if (x.c != y.c || x.h != y.h || x.r != y.r || x.n != y.n || x.status != y.status || x.deleted != y.deleted ||
          x.density != y.density || x.dataSize != y.dataSize || x.sectorCount != y.sectorCount ||
          x.headerOffset != y.headerOffset) {
        std::abort();
      }
      if (i >= kSectorsReadPerTrack) continue;
      const int room = static_cast<int>(wantBytes.size());
      const int n = written.readRecordData(track, x, wantBytes.data(), room);
      if (model.readRecordData(track, y, gotBytes.data(), room) != n) std::abort();
      if (n > 0 && std::memcmp(wantBytes.data(), gotBytes.data(), static_cast<std::size_t>(n)) != 0) std::abort();
    }
  }
  written.open(nullptr);
}

// The same input opened with its tracks decoded when asked reads as the
// disk decoded whole: every record of every track, and its bytes.
void compareWhenAsked(D88Image& whole, const std::uint8_t* data, std::size_t size) {
  static D88Image asked;
  static std::vector<D88Image::SectorInfo> wanted(kMaxRecords), got(kMaxRecords);
  static std::vector<std::uint8_t> wantBytes(65536), gotBytes(65536);
  if (!asked.openMemory(std::vector<std::uint8_t>(data, data + size))) std::abort();
  ImageRecognition recognition;
  if (!recogniseOpenImage(asked, &recognition, kImageFormats, std::size(kImageFormats), TrackDecoding::kWhenAsked) ||
      recognition.kind != ImageRecognition::Kind::kDecoded || !asked.selectDisk(0) || !whole.selectDisk(0)) {
    std::abort();
  }
  for (int track = 0; track < kTrackCount; ++track) {
    const D88Image::TrackWalk a = whole.listSectorHeaders(track, wanted.data(), kMaxRecords);
    const D88Image::TrackWalk b = asked.listSectorHeaders(track, got.data(), kMaxRecords);
    if (a.sectors != b.sectors) std::abort();
    for (int i = 0; i < a.sectors; ++i) {
      const D88Image::SectorInfo& x = wanted[static_cast<std::size_t>(i)];
      const D88Image::SectorInfo& y = got[static_cast<std::size_t>(i)];
      if (x.c != y.c || x.h != y.h || x.r != y.r || x.n != y.n || x.status != y.status || x.deleted != y.deleted ||
          x.density != y.density || x.dataSize != y.dataSize || x.sectorCount != y.sectorCount) {
        std::abort();
      }
      if (i >= kSectorsReadPerTrack) continue;
      // The first record with this ID answers, in both alike.
      const int room = static_cast<int>(wantBytes.size());
      const int n = whole.readSector(track, x.c, x.h, x.r, x.n, wantBytes.data(), room);
      if (asked.readSector(track, y.c, y.h, y.r, y.n, gotBytes.data(), room) != n) std::abort();
      if (n > 0 && std::memcmp(wantBytes.data(), gotBytes.data(), static_cast<std::size_t>(n)) != 0) std::abort();
    }
  }
  asked.open(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static D88Image image;
  if (size > kMaxSpoolSize) return 0;
  if (!image.openMemory(std::vector<std::uint8_t>(data, data + size))) std::abort();
  ImageRecognition recognition;
  if (holdsAnArchive(image)) {
    // Unpacked (where the build reads archives), its images laid end to
    // end: each disk named by its member, or nothing held and why said.
    if (!openArchiveImages(image, recognition, TrackDecoding::kEvery, {}, {})) {
      if (recognition.failure.empty() || image.diskCount() != 0 || image.fileSize() != 0) std::abort();
      return 0;
    }
    if (recognition.archive.empty() || static_cast<std::size_t>(image.diskCount()) != recognition.diskMembers.size())
      std::abort();
    // Of several images no decoded tracks are kept to hold the disks against.
    const bool several = recognition.kind == ImageRecognition::Kind::kDecoded && recognition.disk->tracks.empty();
    walkEveryTrack(image, several ? ImageRecognition{} : recognition);
    image.open(nullptr);
    return 0;
  }
  if (!recogniseOpenImage(image, &recognition, kImageFormats, std::size(kImageFormats))) {
    // Could not be read (a layout too large, no memory): said, and nothing
    // is held that could be taken for the image.
    if (recognition.failure.empty() || image.diskCount() != 0 || image.fileSize() != 0) std::abort();
    return 0;
  }
  if (recognition.inputSize != size) std::abort();
  const std::uint64_t length = image.fileSize();
  if (recognition.kind == ImageRecognition::Kind::kDecoded) {
    // One well-formed disk that fills its layout, within the spool bound.
    if (image.diskCount() != 1 || length > kMaxSpoolSize || image.chainEnd() != length) std::abort();
    if (recognition.format.empty()) std::abort();
    // The recognition's disk is the one the reader reads, not a copy.
    if (image.disk() != recognition.disk.get()) std::abort();
  } else {
    // Read as a D88: the input's own bytes, untouched.
    if (length != size) std::abort();
    static std::vector<std::uint8_t> seen;
    seen.resize(size);
    if (image.readBytes(0, seen.data(), size) != size) std::abort();
    if (size > 0 && std::memcmp(seen.data(), data, size) != 0) std::abort();
    if (recognition.kind == ImageRecognition::Kind::kBroken &&
        (recognition.claimed.empty() || recognition.problem.empty())) {
      std::abort();
    }
    // No format's: no format named.
    if ((recognition.kind == ImageRecognition::Kind::kNone) != recognition.format.empty()) std::abort();
  }
  walkEveryTrack(image, recognition);
  if (recognition.kind == ImageRecognition::Kind::kDecoded) {
    compareWithLayout(image);
    compareWhenAsked(image, data, size);
  }
  image.open(nullptr);
  return 0;
}
