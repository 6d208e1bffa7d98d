#include "d88_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "file_position.h"
#include "parallel_work.h"

const SectorStatus* findSectorStatus(std::uint8_t code) {
  for (const SectorStatus& status : kSectorStatuses) {
    if (status.code == code) return &status;
  }
  return nullptr;
}

bool statusReportsReadError(std::uint8_t code) {
  const SectorStatus* status = findSectorStatus(code);
  return status != nullptr && status->readError;
}

D88Image::D88Image() = default;

D88Image::~D88Image() { closeFile(); }

D88Image& D88Image::operator=(D88Image&& other) noexcept {
  if (this == &other) return *this;
  closeFile();
  input_ = std::move(other.input_);
  trackSource_ = std::move(other.trackSource_);
  for (int track = 0; track < kTrackCount; ++track) {
    sourcedTracks_[track] = std::move(other.sourcedTracks_[track]);
    trackSourced_[track] = other.trackSourced_[track];
  }
  std::memcpy(sourcedHeader_, other.sourcedHeader_, sizeof sourcedHeader_);
  disk_ = std::move(other.disk_);
  placement_ = other.placement_;
  diskCount_ = other.diskCount_;
  firstSectorNumber_ = other.firstSectorNumber_;
  lastSectorNumber_ = other.lastSectorNumber_;
  std::memcpy(diskOffsets_, other.diskOffsets_, sizeof diskOffsets_);
  selectedDiskSize_ = other.selectedDiskSize_;
  selectedDiskOffset_ = other.selectedDiskOffset_;
  std::memcpy(trackTable_, other.trackTable_, sizeof trackTable_);
  mediaType_ = other.mediaType_;
  std::memcpy(name_, other.name_, sizeof name_);
  std::memcpy(nameField_, other.nameField_, sizeof nameField_);
  chainEnd_ = other.chainEnd_;
  other.open(nullptr);
  return *this;
}

void D88Image::closeFile() {
  input_.close();
  chainEnd_ = 0;
  trackSource_.reset();
  disk_.reset();
  for (int track = 0; track < kTrackCount; ++track) {
    sourcedTracks_[track] = DecodedTrack{};
    trackSourced_[track] = false;
  }
}

namespace {

void putLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The header a disk handed over rather than read carries: its name (cut to
// kDiskNameSize bytes) and media byte, and the writer's table and size.
void headerOf(const std::string& name, std::uint8_t media, const D88Placement* placement,
              std::uint8_t (&header)[kDiskHeaderSize]) {
  std::memset(header, 0, sizeof header);
  std::memcpy(header, name.data(), std::min<std::size_t>(name.size(), kDiskNameSize));
  header[kMediaTypeOffset] = media;
  if (placement == nullptr) return;
  putLe32(header + kDiskSizeOffset, placement->size);
  for (int track = 0; track < kTrackCount; ++track) {
    putLe32(header + kTrackTableOffset + track * kTrackEntrySize, placement->entry[track]);
  }
}

}  // namespace

bool D88Image::openDisk(std::shared_ptr<const DecodedDisk> disk, const D88Placement& placement,
                        const FileIdentity& identity) {
  closeFile();
  diskCount_ = 0;
  if (disk == nullptr) return false;
  // No bytes: the input only stands for the file the disk came from.
  if (!input_.openMemory({}, identity)) return false;
  headerOf(disk->name, disk->mediaType, &placement, sourcedHeader_);
  disk_ = std::move(disk);
  placement_ = placement;
  clearSelection();
  chainEnd_ = placement_.size;
  diskOffsets_[0] = 0;
  diskCount_ = 1;
  return true;
}

bool D88Image::useTrackSource(std::unique_ptr<TrackSource> source, const std::string& name, std::uint8_t media) {
  if (!isOpen() || source == nullptr) return false;
  trackSource_ = std::move(source);
  disk_.reset();
  for (int track = 0; track < kTrackCount; ++track) {
    sourcedTracks_[track] = DecodedTrack{};
    trackSourced_[track] = false;
  }
  clearSelection();
  chainEnd_ = 0;
  headerOf(name, media, nullptr, sourcedHeader_);
  diskOffsets_[0] = 0;
  diskCount_ = 1;
  return true;
}

const DecodedTrack& D88Image::sourcedTrack(int track) {
  // The caller has checked 0 <= track < kTrackCount.
  if (!trackSourced_[track]) {
    sourcedTracks_[track] = trackSource_->decodeTrack(track);
    trackSourced_[track] = true;
  }
  return sourcedTracks_[track];
}

const DecodedTrack* D88Image::modelTrack(int track) {
  if (!inTrackTable(track)) return nullptr;
  const DecodedTrack* found = nullptr;
  if (trackSource_ != nullptr) {
    found = &sourcedTrack(track);
  } else if (disk_ != nullptr && placement_.trackAt[track] >= 0) {
    found = &disk_->tracks[static_cast<std::size_t>(placement_.trackAt[track])];
  }
  return found != nullptr && !found->sectors.empty() ? found : nullptr;
}

void D88Image::layOutTracksAhead(const std::vector<int>& tracks) {
  if (trackSource_ == nullptr || !trackSource_->laysOutSlowly()) return;
  std::vector<int> pending;
  try {
    bool taken[kTrackCount] = {};
    for (int track : tracks) {
      if (track < 0 || track >= kTrackCount || trackSourced_[track] || taken[track]) continue;
      taken[track] = true;
      pending.push_back(track);
    }
  } catch (const std::bad_alloc&) {
    // No room to list them: each is laid out when it is read.
    return;
  }
  // Each track's layout and flag are its own: nothing else is written.
  runInParallel(pending.size(), [&](std::size_t i) { sourcedTrack(pending[i]); });
}

void D88Image::clearSelection() {
  selectedDiskOffset_ = -1;
  mediaType_ = -1;
  selectedDiskSize_ = 0;
  std::memset(name_, 0, sizeof name_);
  std::memset(nameField_, 0, sizeof nameField_);
}

ImageInput D88Image::releaseInput() {
  ImageInput input = std::move(input_);
  closeFile();
  diskCount_ = 0;
  mediaType_ = -1;
  return input;
}

bool D88Image::open(const char* path, ImageInput::Reading reading) {
  closeFile();
  diskCount_ = 0;
  if (path == nullptr) {
    mediaType_ = -1;
    return true;
  }
  ImageInput input;
  if (!input.open(path, reading)) return false;
  return openInput(std::move(input));
}

bool D88Image::openStandardInput(ImageInput::Reading reading) {
  closeFile();
  diskCount_ = 0;
  ImageInput input;
  if (!input.openStandardInput(reading)) return false;
  return openInput(std::move(input));
}

bool D88Image::openMemory(std::vector<std::uint8_t> bytes, const FileIdentity& identity) {
  closeFile();
  diskCount_ = 0;
  ImageInput input;
  if (!input.openMemory(std::move(bytes), identity)) return false;
  return openInput(std::move(input));
}

bool D88Image::holdWholeInput() {
  if (input_.holdWhole()) return true;
  const int error = errno;
  open(nullptr);
  errno = error;
  return false;
}

bool D88Image::openInput(ImageInput input) {
  closeFile();
  diskCount_ = 0;
  if (!input.isOpen()) return false;
  input_ = std::move(input);
  return scanDisks();
}

bool D88Image::scanDisks() {
  std::uint8_t header[kDiskHeaderSize];
  std::uint64_t offset = 0;  // a sum of at most kMaxDisks 32-bit sizes: cannot wrap
  while (diskCount_ < kMaxDisks) {
    diskOffsets_[diskCount_] = offset;
    if (readAt(offset, header, sizeof header) < sizeof header) break;
    const std::uint32_t diskSize = readLe32(header + kDiskSizeOffset);
    ++diskCount_;
    // A size that does not even cover its own header cannot lead to the next
    // disk; stepping by it would find the same bytes again.
    if (diskSize < static_cast<std::uint32_t>(kDiskHeaderSize)) break;
    offset += diskSize;
  }
  chainEnd_ = offset;
  return true;
}

std::size_t D88Image::readBytes(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  if (!isOpen() || buffer == nullptr || disk_ != nullptr) return 0;
  return readAt(offset, buffer, length);
}

bool isD88MediaType(std::uint8_t media) {
  return media == kMedia2D || media == kMedia2DD || media == kMedia2HD || media == kMedia1D || media == kMedia1DD;
}

D88HeaderCheck checkD88Header(std::uint32_t size, std::uint8_t media, const std::uint32_t (&trackTable)[kTrackCount]) {
  D88HeaderCheck check;
  check.size = size;
  check.media = media;
  std::uint32_t lowest = 0;
  for (int track = 0; track < kShortTrackTable; ++track) {
    const std::uint32_t entry = trackTable[track];
    if (entry == 0) continue;
    check.anyTrack = true;
    if (lowest == 0 || entry < lowest) lowest = entry;
    if (check.firstOutside < 0 && (entry < kShortTableEnd || entry > size)) {
      check.firstOutside = track;
      check.firstOutsideEntry = entry;
    }
  }
  check.entries = lowest == kShortTableEnd ? kShortTrackTable : kTrackCount;
  for (int track = 0; track < check.entries; ++track) check.entriesPast += trackTable[track] > size ? 1 : 0;
  return check;
}

int D88Image::trackTableEntries() const { return headerCheck().entries; }

int D88Image::entriesPastSize() const { return headerCheck().entriesPast; }

bool D88Image::headerMakesSense() {
  if (diskCount_ == 0) return false;
  if (diskCount_ > 1 || !selectDisk(0) || diskSize() == fileSize()) return true;
  return headerCheck().plausible();
}

bool D88Image::selectDisk(int index) {
  if (!isOpen()) return false;
  clearSelection();
  if (index < 0 || index >= diskCount_) return false;

  // Zeroed first: if the file shrank since the scan, the missing part reads
  // as an empty table rather than as stale bytes.
  std::uint8_t header[kDiskHeaderSize] = {};
  if (trackSource_ != nullptr || disk_ != nullptr) {
    std::memcpy(header, sourcedHeader_, sizeof header);
  } else {
    readAt(diskOffsets_[index], header, sizeof header);
  }

  selectedDiskOffset_ = static_cast<std::int64_t>(diskOffsets_[index]);
  for (int track = 0; track < kTrackCount; ++track) {
    trackTable_[track] = readLe32(header + kTrackTableOffset + track * kTrackEntrySize);
  }
  mediaType_ = header[kMediaTypeOffset];
  selectedDiskSize_ = readLe32(header + kDiskSizeOffset);
  for (int i = 0; i < kDiskNameSize && header[i] != 0; ++i) name_[i] = static_cast<char>(header[i]);
  std::memcpy(nameField_, header, sizeof nameField_);
  return true;
}

template <typename Visit>
D88Image::WalkEnd D88Image::walkTrack(int track, Visit visit) {
  if (!isOpen() || !inTrackTable(track) || selectedDiskOffset_ < 0) { return WalkEnd::kUnusableTrack; }
  const std::uint32_t entry = trackTable_[track];
  if (trackSource_ != nullptr || disk_ != nullptr) {
    // A track of the model: its records as the writer lays them out, the
    // count in every header the track's own.
    const DecodedTrack* model = modelTrack(track);
    if (model == nullptr) return WalkEnd::kUnusableTrack;
    // A track handed over on its own starts its own layout.
    std::uint64_t position = disk_ != nullptr ? entry : 0;
    const auto count = static_cast<std::uint16_t>(model->sectors.size());  // fits: fitsAD88Track
    for (std::uint32_t index = 0; index < count; ++index) {
      const DecodedSector& sector = model->sectors[index];
      SectorInfo record{};
      record.c = sector.c;
      record.h = sector.h;
      record.r = sector.r;
      record.n = sector.n;
      record.sectorCount = count;
      record.density = sector.density;
      record.deleted = sector.deleted;
      record.status = sector.status;
      record.dataSize = static_cast<std::uint16_t>(sector.data.size());
      record.headerOffset = position;
      record.record = index;
      if (visit(record)) return WalkEnd::kNoRoom;
      position += kSectorHeaderSize + std::uint64_t{record.dataSize};
    }
    return WalkEnd::kCountReached;
  }
  if (entry == 0 || entry > selectedDiskSize_) return WalkEnd::kUnusableTrack;

  // Positions are 64-bit sums of 32-bit and 16-bit fields; the walk makes at
  // most 65,535 steps of at most 16 + 65,535 bytes, so none can wrap.
  std::uint64_t position = static_cast<std::uint64_t>(selectedDiskOffset_) + entry;
  for (std::uint32_t index = 0;; ++index) {
    std::uint8_t raw[kSectorHeaderSize];
    if (readAt(position, raw, sizeof raw) < sizeof raw) return WalkEnd::kFileEnds;
    SectorInfo record{};
    record.c = raw[kSectorCylinderOffset];
    record.h = raw[kSectorHeadOffset];
    record.r = raw[kSectorNumberOffset];
    record.n = raw[kSectorSizeCodeOffset];
    record.sectorCount = readLe16(raw + kSectorCountOffset);
    record.density = raw[kSectorDensityOffset];
    record.deleted = raw[kSectorDeletedOffset];
    record.status = raw[kSectorStatusOffset];
    record.dataSize = readLe16(raw + kSectorDataSizeOffset);
    record.headerOffset = position;
    record.record = index;
    if (record.sectorCount == 0) return WalkEnd::kZeroCount;
    if (visit(record)) return WalkEnd::kNoRoom;
    position += kSectorHeaderSize + std::uint64_t{record.dataSize};
    // ">=" rather than "==": headers of one track that disagree on the count
    // must not carry the walk past the track. The count is at most 65,535, so
    // this also bounds the loop.
    if (index + 1 >= record.sectorCount) return WalkEnd::kCountReached;
  }
}

D88Image::TrackWalk D88Image::listSectorHeaders(int track, SectorInfo* buffer, int room) {
  if (buffer == nullptr || room <= 0) return TrackWalk{0, WalkEnd::kNoRoom};
  int stored = 0;
  const WalkEnd end = walkTrack(track, [&](const SectorInfo& record) {
    buffer[stored++] = record;  // stored < room here: the walk stops when it reaches room
    return stored == room;
  });
  return TrackWalk{stored, end};
}

void D88Image::setSectorRange(int first, int last) {
  firstSectorNumber_ = first;
  lastSectorNumber_ = last;
}

int D88Image::readSector(int track, int c, int h, int r, int n, std::uint8_t* buffer, int maxLength) {
  if (maxLength < 0 || (buffer == nullptr && maxLength > 0)) return 0;
  SectorInfo sector{};
  if (!findSector(track, c, h, r, n, sector)) return 0;
  return readRecordData(track, sector, buffer, maxLength);
}

int D88Image::readRecordData(int track, const SectorInfo& sector, std::uint8_t* buffer, int maxLength) {
  if (!isOpen() || !inTrackTable(track) || maxLength <= 0 || buffer == nullptr) return 0;
  // The caller's buffer holds maxLength bytes; never ask for more.
  const std::size_t length = std::min<std::size_t>(sector.dataSize, static_cast<std::size_t>(maxLength));
  if (trackSource_ == nullptr && disk_ == nullptr) {
    return static_cast<int>(readAt(sector.headerOffset + kSectorHeaderSize, buffer, length));
  }
  const DecodedTrack* model = modelTrack(track);
  if (model == nullptr || sector.record >= model->sectors.size()) return 0;
  const std::vector<std::uint8_t>& data = model->sectors[sector.record].data;
  const std::size_t take = std::min(length, data.size());
  if (take > 0) std::memcpy(buffer, data.data(), take);
  return static_cast<int>(take);
}

bool D88Image::findSector(int track, int c, int h, int r, int n, SectorInfo& found) {
  bool met = false;
  walkTrack(track, [&](const SectorInfo& sector) {
    if (sector.c != c || sector.h != h || sector.r != r || sector.n != n) return false;
    found = sector;
    met = true;
    return true;
  });
  return met;
}

std::uint32_t D88Image::nominalLength(int n) {
  if (n < 0) return 0;  // shifting by a negative amount is undefined
  return n <= kMaxShiftableSizeCode ? std::uint32_t{kBaseSectorLength} << n : UINT32_MAX;
}

int D88Image::stepLength(int n, int remaining) {
  if (n < 0 || remaining <= 0) return 0;
  const std::uint32_t nominal = nominalLength(n);
  return nominal < static_cast<std::uint32_t>(remaining) ? static_cast<int>(nominal) : remaining;
}

namespace {

// Whether a sector at (track; c, h, r) could be in any image: every record's
// ID bytes are 0 to 255 and every track is in the table. Stepping on from
// such a sector cannot overflow an int, whatever the sector range.
bool sectorCanExist(int track, int c, int h, int r) {
  const auto isByte = [](int value) { return value >= 0 && value <= 0xFF; };
  return inTrackTable(track) && isByte(c) && isByte(h) && isByte(r);
}

}  // namespace

template <typename Visit>
void D88Image::walkRun(int first, int last, int track, int c, int h, int r, int n, int total, Visit visit) {
  for (int done = 0; done < total;) {
    // Only the last step can be shorter than a sector; a negative code has
    // no length, and no sector.
    const int step = stepLength(n, total - done);
    if (step <= 0 || !sectorCanExist(track, c, h, r)) return;
    if (!visit(RunPlace{track, c, h, r, step}, done)) return;
    done += step;  // step <= total - done: no overflow
    // The track index moves with the head, as a double-sided disk is laid
    // out; the size code stays.
    if (r == last) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = first;
    } else {
      ++r;
    }
  }
}

std::vector<D88Image::RunPlace> D88Image::runPlaces(int first, int last, int track, int c, int h, int r, int n,
                                                    int total) {
  std::vector<RunPlace> places;
  walkRun(first, last, track, c, h, r, n, total, [&](const RunPlace& place, int) {
    places.push_back(place);
    return true;
  });
  return places;
}

int D88Image::readSectors(int track, int c, int h, int r, int n, std::uint8_t* buffer, int total, SectorRun* run,
                          std::vector<SectorRead>* sectors) {
  SectorRun result{0, 0, false};
  bool ended = false;
  if (buffer != nullptr) {
    walkRun(firstSectorNumber_, lastSectorNumber_, track, c, h, r, n, total, [&](const RunPlace& place, int done) {
      SectorRead sector{place.track, place.c, place.h, place.r, n, place.step, false, 0, 0, 0};
      SectorInfo record{};
      if (findSector(place.track, place.c, place.h, place.r, n, record)) {
        sector.found = true;
        sector.status = record.status;
        sector.dataSize = record.dataSize;
        // done + step <= total: inside buffer.
        sector.got = readRecordData(place.track, record, buffer + done, place.step);
      }
      if (sectors != nullptr) sectors->push_back(sector);
      if (!ended) {
        if (sector.got > 0 && statusReportsReadError(sector.status)) result.readErrorRecorded = true;
        result.delivered = result.whole + sector.got;  // got <= step <= total - whole: no overflow
        ended = sector.got < place.step;
        if (!ended) result.whole += place.step;
      }
      return !ended || sectors != nullptr;
    });
  }
  if (run != nullptr) *run = result;
  return result.whole;
}

int D88Image::listSectorIds(int track, std::uint8_t* buffer, int room) {
  constexpr int kEntrySize = 4;
  if (buffer == nullptr || room < kEntrySize) return 0;
  int stored = 0;
  walkTrack(track, [&](const SectorInfo& sector) {
    // stored + kEntrySize <= room holds here: the walk stops before that fails.
    buffer[stored] = sector.c;
    buffer[stored + 1] = sector.h;
    buffer[stored + 2] = sector.r;
    buffer[stored + 3] = sector.n;
    stored += kEntrySize;
    return room - stored < kEntrySize;
  });
  return stored;
}
