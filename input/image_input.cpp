#include "image_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "file_for_reading.h"
#include "parallel_work.h"

namespace {

// A spool starts at this and doubles: a short pipe costs little, and growing
// a large block of the C library's moves no bytes on the common platforms.
constexpr std::size_t kFirstSpoolSize = std::size_t{1} << 20;
// One read asks for at most this much, so that no platform's count type
// is overrun.
constexpr std::size_t kMaxReadLength = std::size_t{1} << 30;
// A file read whole from this size on is held in a large buffer: below it,
// a large page would cost more to clear than the few small ones to fault in.
// Each small page's fault costs microseconds (more under a hypervisor), so
// an image of a few hundred KiB, a D88 among them, already gains.
constexpr std::size_t kLargeBufferFrom = std::size_t{256} << 10;
// A large file read at once is read in pieces of this size (a whole number
// of large pages), each on a core of its own.
constexpr std::size_t kPieceLength = std::size_t{4} << 20;
// A file is read when it is opened up to this much: every claim looks at its
// start, and a one-disk D88 cut needs no byte past it. The rest is read
// when asked for.
constexpr std::size_t kFirstReadLength = std::size_t{256} << 10;
// What is read of a file when asked for is kept in blocks of this size.
constexpr std::size_t kBlockLength = std::size_t{4} << 10;
constexpr std::size_t kBlocksPerWord = 64;
constexpr std::size_t kMostReadAhead = std::size_t{64} << 10;

// errno after a failed read, or EIO when the platform left none.
int readError() { return errno != 0 ? errno : EIO; }

}  // namespace

ImageInput::~ImageInput() { close(); }

std::size_t ImageInput::blockCount() const { return (heldRegion_ + kBlockLength - 1) / kBlockLength; }

bool ImageInput::blockRead(std::size_t block) const {
  return (readBlocks_[block / kBlocksPerWord] >> (block % kBlocksPerWord) & 1) != 0;
}

bool ImageInput::blockLookedAt(std::size_t block) const {
  return (lookedAtBlocks_[block / kBlocksPerWord] >> (block % kBlocksPerWord) & 1) != 0;
}

ImageInput::ImageInput(ImageInput&& other) noexcept { *this = std::move(other); }

ImageInput& ImageInput::operator=(ImageInput&& other) noexcept {
  if (this == &other) return *this;
  close();
  open_ = other.open_;
  size_ = other.size_;
  heldSize_ = other.heldSize_;
  capacity_ = other.capacity_;
  ownsHeld_ = other.ownsHeld_;
  heldIsLarge_ = other.heldIsLarge_;
  heldRegion_ = other.heldRegion_;
  whole_ = other.whole_;
  readBlocks_ = std::move(other.readBlocks_);
  lookedAtBlocks_ = std::move(other.lookedAtBlocks_);
  memory_ = std::move(other.memory_);
  held_ = ownsHeld_ ? other.held_ : (memory_.empty() ? nullptr : memory_.data());
  file_ = other.file_;
  ownsFile_ = other.ownsFile_;
  source_ = std::move(other.source_);
  sourceReadsOverlap_ = other.sourceReadsOverlap_;
  failed_ = other.failed_;
  firstError_ = other.firstError_;
  spooled_ = other.spooled_;
  spoolTruncated_ = other.spoolTruncated_;
  identity_ = other.identity_;
  other.held_ = nullptr;
  other.ownsHeld_ = false;
  other.heldIsLarge_ = false;
  other.file_ = nullptr;
  other.ownsFile_ = false;
  other.source_ = nullptr;
  other.close();
  return *this;
}

void ImageInput::freeHeld() {
  if (ownsHeld_ && heldIsLarge_) {
    freeLargeBuffer(held_);
  } else if (ownsHeld_) {
    std::free(held_);
  }
  held_ = nullptr;
  ownsHeld_ = false;
  heldIsLarge_ = false;
}

void ImageInput::close() {
  freeHeld();
  heldSize_ = 0;
  capacity_ = 0;
  heldRegion_ = 0;
  whole_ = false;
  std::vector<std::uint64_t>().swap(readBlocks_);
  std::vector<std::uint64_t>().swap(lookedAtBlocks_);
  std::vector<std::uint8_t>().swap(memory_);
  letGoOfFile();
  source_ = nullptr;
  sourceReadsOverlap_ = false;
  open_ = false;
  size_ = 0;
  failed_ = false;
  firstError_ = 0;
  spooled_ = false;
  spoolTruncated_ = false;
  identity_ = FileIdentity{};
}

void ImageInput::letGoOfFile() {
  if (file_ != nullptr && ownsFile_) std::fclose(file_);
  file_ = nullptr;
  ownsFile_ = false;
}

bool ImageInput::reserve(std::size_t size) {
  if (size <= capacity_) return true;
  // A file read whole is never grown: only a spool is.
  if (heldIsLarge_) {
    errno = ENOMEM;
    return false;
  }
  // Not zeroed: only the bytes read into it are ever looked at.
  void* grown = std::realloc(ownsHeld_ ? held_ : nullptr, size);
  if (grown == nullptr) {
    errno = ENOMEM;
    return false;
  }
  held_ = static_cast<std::uint8_t*>(grown);
  ownsHeld_ = true;
  capacity_ = size;
  return true;
}

bool ImageInput::moveToLargeBuffer() {
  void* buffer = allocateLargeBuffer(heldRegion_);
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  auto* large = static_cast<std::uint8_t*>(buffer);
  // Only the blocks read so far (none while the input is being opened): the
  // rest of the old block was never touched.
  const std::size_t blocks = held_ != nullptr ? blockCount() : 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (!blockRead(b)) continue;
    const std::size_t from = b * kBlockLength;
    std::memcpy(large + from, held_ + from, std::min(kBlockLength, heldRegion_ - from));
  }
  freeHeld();
  held_ = large;
  ownsHeld_ = true;
  heldIsLarge_ = true;
  capacity_ = heldRegion_;
  return true;
}

bool ImageInput::open(const char* path, Reading reading) {
  close();
  if (path == nullptr) return false;
  std::FILE* file = openFileForReading(path);
  if (file == nullptr) return false;
  return openStream(file, true, reading);
}

bool ImageInput::openStandardInput(Reading reading) {
  close();
  useBinaryStandardInput();
  return openStream(stdin, false, reading);
}

bool ImageInput::openMemory(std::vector<std::uint8_t> bytes, const FileIdentity& identity) {
  close();
  if (bytes.size() > kMaxHeldSize) return false;
  memory_ = std::move(bytes);
  held_ = memory_.empty() ? nullptr : memory_.data();
  heldSize_ = memory_.size();
  heldRegion_ = heldSize_;
  whole_ = true;
  size_ = heldSize_;
  spooled_ = true;  // served from memory as a spooled pipe is
  identity_ = identity;
  open_ = true;
  return true;
}

bool ImageInput::openPositioned(std::uint64_t size, const PositionedRead& readAt, const FileIdentity& identity,
                                bool readsMayOverlap, Reading reading) {
  close();
  size_ = size;
  identity_ = identity;
  return readPositioned(readAt, readsMayOverlap, reading);
}

bool ImageInput::openStream(std::FILE* file, bool owned, Reading reading) {
  file_ = file;
  ownsFile_ = owned;
  // The held bytes are the only buffer: unbuffered, a spool reads straight
  // into them. Set before anything else touches the stream, as setvbuf must be.
  std::setvbuf(file, nullptr, _IONBF, 0);
  OpenFileFacts facts;
  if (!inspectOpenFile(file, facts) || facts.directory) {
    const bool directory = facts.directory;
    const int error = errno;
    close();
    errno = directory ? EISDIR : error;
    return false;
  }
  if (facts.positionable && facts.sizeKnown) {
    size_ = facts.size;
    identity_ = facts.identity;
    const PositionedRead fromFile = [file](std::uint64_t offset, std::uint8_t* destination, std::size_t length,
                                           bool& failed) {
      return readFileAt(file, offset, destination, length, failed);
    };
    return readPositioned(fromFile, positionedReadsCanOverlap(), reading);
  }
  const bool whole = spool(file);
  const int error = errno;
  if (ownsFile_) std::fclose(file_);
  file_ = nullptr;
  ownsFile_ = false;
  if (!whole) {
    close();
    errno = error;
    return false;
  }
  spooled_ = true;
  size_ = heldSize_;
  heldRegion_ = heldSize_;
  whole_ = true;
  open_ = true;
  return true;
}

bool ImageInput::readPositioned(const PositionedRead& readAt, bool piecesAtOnce, Reading reading) {
  heldRegion_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kMaxHeldSize));
  // Room for every byte that may be held, not touched until read into: a
  // file whose start is all that is read costs the memory of its start. A
  // file to be read whole goes straight into large pages.
  const bool large = reading == Reading::kWhole && heldRegion_ >= kLargeBufferFrom;
  if (heldRegion_ > 0 && !(large ? moveToLargeBuffer() : reserve(heldRegion_))) {
    close();
    errno = ENOMEM;
    return false;
  }
  try {
    readBlocks_.assign((blockCount() + kBlocksPerWord - 1) / kBlocksPerWord, 0);
    lookedAtBlocks_.assign(readBlocks_.size(), 0);
  } catch (const std::bad_alloc&) {
    close();
    errno = ENOMEM;
    return false;
  }
  source_ = readAt;
  sourceReadsOverlap_ = piecesAtOnce;
  open_ = true;
  if (reading == Reading::kWhole) return holdWhole();
  // The start, which every claim looks at: a read that fails there fails the
  // open, as a file that cannot be read at all.
  const std::size_t first = std::min(heldRegion_, kFirstReadLength);
  if (first > 0 && fill(0, first) < first && failed_) {
    const int error = firstError_;
    close();
    errno = error;
    return false;
  }
  noteWholeIfSo();
  return true;
}

bool ImageInput::holdWhole() {
  if (!open_) return false;
  if (whole_) return true;
  if (heldRegion_ == 0) {
    noteWholeIfSo();
    return true;
  }
  if (heldRegion_ >= kLargeBufferFrom && !heldIsLarge_ && !moveToLargeBuffer()) {
    close();
    errno = ENOMEM;
    return false;
  }
  // A large file is read in pieces at once: faulting in (and clearing) the
  // memory that holds it then costs each core a share, not one core all.
  const std::size_t pieceLength = sourceReadsOverlap_ ? kPieceLength : kMaxReadLength;
  const std::size_t pieces = (heldRegion_ - 1) / pieceLength + 1;
  struct Piece {
    std::size_t endedAt = SIZE_MAX;  // where the file ended, when it did in this piece
    int error = 0;                   // the read's errno when it failed, else 0
  };
  std::vector<Piece> read;
  try {
    read.resize(pieces);
  } catch (const std::bad_alloc&) {
    close();
    errno = ENOMEM;
    return false;
  }
  const auto readPiece = [&](std::size_t k) {
    const std::size_t from = k * pieceLength;
    const std::size_t to = std::min(heldRegion_, from + pieceLength);
    std::size_t b = from / kBlockLength;
    const std::size_t lastBlock = (to - 1) / kBlockLength;
    while (b <= lastBlock) {
      if (blockRead(b)) {
        ++b;
        continue;
      }
      std::size_t e = b;
      while (e + 1 <= lastBlock && !blockRead(e + 1)) ++e;
      const std::size_t start = b * kBlockLength;
      const std::size_t end = std::min(to, (e + 1) * kBlockLength);
      int error = 0;
      const std::size_t got = readRun(start, end - start, error);
      if (error != 0) {
        read[k].error = error;
        return;
      }
      if (got < end - start) {
        read[k].endedAt = start + got;
        return;
      }
      b = e + 1;
    }
  };
  // The pieces only look at the map; it is written once they are done.
  runInParallel(pieces, readPiece);
  // Taken in order, as one read after another would have met them: a failed
  // read fails the input; a piece that ends short means the file ended there,
  // sooner than it said when it was looked at, and it is as long as that.
  for (const Piece& piece : read) {
    if (piece.error != 0) {
      close();
      errno = piece.error;
      return false;
    }
    if (piece.endedAt != SIZE_MAX) {
      endsAt(piece.endedAt);
      break;
    }
  }
  markRead(0, heldRegion_);
  noteWholeIfSo();
  return true;
}

bool ImageInput::firstLookAt(std::size_t offset, std::size_t length) {
  const std::size_t first = offset / kBlockLength;
  const std::size_t last = (offset + length - 1) / kBlockLength;
  if (first > 0 && blockRead(first - 1)) return false;
  for (std::size_t b = first; b <= last; ++b) {
    if (blockRead(b) || blockLookedAt(b)) return false;
  }
  for (std::size_t b = first; b <= last; ++b)
    lookedAtBlocks_[b / kBlocksPerWord] |= std::uint64_t{1} << (b % kBlocksPerWord);
  return true;
}

std::size_t ImageInput::readRun(std::size_t from, std::size_t length, int& error) {
  return readRunInto(from, held_ + from, length, error);
}

std::size_t ImageInput::readRunInto(std::size_t from, std::uint8_t* destination, std::size_t length, int& error) {
  std::size_t got = 0;
  while (got < length) {
    bool failed = false;
    errno = 0;
    const std::size_t n = source_(from + got, destination + got, std::min(length - got, kMaxReadLength), failed);
    if (failed) {
      error = readError();
      return got;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::size_t ImageInput::fill(std::size_t offset, std::size_t length) {
  // The caller keeps offset + length within heldRegion_.
  const std::size_t end = offset + length;
  std::size_t b = offset / kBlockLength;
  const std::size_t lastBlock = (end - 1) / kBlockLength;
  const std::size_t blocks = blockCount();
  while (b <= lastBlock) {
    if (blockRead(b)) {
      ++b;
      continue;
    }
    // Read on as far as the blocks read just before this one reach, up to
    // kMostReadAhead: a reader going through the file in order doubles what
    // each read takes, one that jumps about reads little more than it asks
    // for, and neither reads far past what it wants.
    std::size_t before = 0;
    while (before < b && before < kMostReadAhead / kBlockLength && blockRead(b - 1 - before)) ++before;
    std::size_t e = b;
    const std::size_t reach = std::max(lastBlock, std::min(blocks - 1, b + before));
    while (e + 1 <= reach && !blockRead(e + 1)) ++e;
    const std::size_t start = b * kBlockLength;
    const std::size_t stop = std::min(heldRegion_, (e + 1) * kBlockLength);
    int error = 0;
    const std::size_t got = readRun(start, stop - start, error);
    if (error != 0) {
      // Said, and tried again when asked again; what came before is served.
      failed_ = true;
      if (firstError_ == 0) firstError_ = error;
      markRead(start, start + got - got % kBlockLength);
      break;
    }
    if (got < stop - start) {
      // The file ends sooner than its look said: it is as long as that.
      endsAt(start + got);
      markRead(start, heldRegion_);
      break;
    }
    markRead(start, stop);
    b = e + 1;
  }
  noteWholeIfSo();
  return heldFrom(offset, length);
}

std::size_t ImageInput::heldFrom(std::size_t offset, std::size_t length) const {
  if (offset >= heldRegion_) return 0;
  const std::size_t most = std::min(length, heldRegion_ - offset);
  if (whole_) return most;
  std::size_t b = offset / kBlockLength;
  while (b * kBlockLength < offset + most && blockRead(b)) ++b;
  // Up to the first block not held, which may be the one `offset` is in.
  const std::size_t heldEnd = b * kBlockLength;
  return heldEnd <= offset ? 0 : std::min(most, heldEnd - offset);
}

void ImageInput::endsAt(std::size_t place) {
  if (place < heldRegion_) heldRegion_ = place;
  if (place < size_) size_ = place;
}

void ImageInput::markRead(std::size_t from, std::size_t to) {
  if (to <= from) return;
  const std::size_t last = std::min(blockCount(), (to + kBlockLength - 1) / kBlockLength);
  for (std::size_t b = from / kBlockLength; b < last; ++b) {
    readBlocks_[b / kBlocksPerWord] |= std::uint64_t{1} << (b % kBlocksPerWord);
  }
  while (heldSize_ < heldRegion_ && blockRead(heldSize_ / kBlockLength)) {
    heldSize_ = std::min(heldRegion_, (heldSize_ / kBlockLength + 1) * kBlockLength);
  }
}

void ImageInput::noteWholeIfSo() {
  if (heldSize_ < heldRegion_) return;
  whole_ = true;
  std::vector<std::uint64_t>().swap(readBlocks_);
  std::vector<std::uint64_t>().swap(lookedAtBlocks_);
  // Only a file longer than what is held needs to stay open.
  if (size_ <= heldRegion_) {
    source_ = nullptr;
    letGoOfFile();
  }
}

bool ImageInput::spool(std::FILE* file) {
  for (;;) {
    if (heldSize_ == kMaxHeldSize) {
      // One byte more tells whether the bound cut the input short.
      std::uint8_t probe = 0;
      spoolTruncated_ = std::fread(&probe, 1, 1, file) == 1;
      return true;
    }
    if (heldSize_ == capacity_ && !reserve(std::min(kMaxHeldSize, std::max(kFirstSpoolSize, 2 * capacity_)))) {
      return false;
    }
    errno = 0;
    const std::size_t got = std::fread(held_ + heldSize_, 1, capacity_ - heldSize_, file);
    heldSize_ += got;
    if (got == 0) {
      if (!std::ferror(file)) return true;
      errno = readError();
      return false;
    }
  }
}

std::size_t ImageInput::read(std::uint64_t offset, std::uint8_t* destination, std::size_t length) {
  if (!open_ || destination == nullptr || length == 0 || offset >= size_) return 0;
  // offset < size_ here: the count cannot wrap.
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  std::size_t done = 0;
  if (offset < heldRegion_) {
    const auto from = static_cast<std::size_t>(offset);
    const std::size_t inRegion = std::min(take, heldRegion_ - from);
    if (!whole_ && inRegion <= kBlockLength && firstLookAt(from, inRegion)) {
      // A small read far from anything read, such as the scan's look at
      // each disk's header: read for the caller alone, into no new page of
      // the held bytes (each costs a fault, more than the read). The place
      // is held once it is asked for again.
      int error = 0;
      done = readRunInto(from, destination, inRegion, error);
      if (error != 0) {
        failed_ = true;
        return done;
      }
      if (done < inRegion) {
        endsAt(from + done);
        return done;
      }
    } else {
      done = whole_ ? inRegion : fill(from, inRegion);
      std::memcpy(destination, held_ + from, done);
      if (done < inRegion) return done;
    }
  }
  while (done < take && source_) {
    bool failed = false;
    const std::size_t got = source_(offset + done, destination + done, std::min(take - done, kMaxReadLength), failed);
    if (failed) failed_ = true;
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t ImageInput::readUnheld(std::uint64_t offset, std::uint8_t* destination, std::size_t length) const {
  if (!open_ || destination == nullptr || length == 0 || offset >= size_) return 0;
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  std::size_t done = 0;
  if (offset < heldRegion_) {
    done = heldFrom(static_cast<std::size_t>(offset), take);
    if (done > 0) std::memcpy(destination, held_ + offset, done);
  }
  while (done < take && source_) {
    bool failed = false;
    const std::size_t got = source_(offset + done, destination + done, std::min(take - done, kMaxReadLength), failed);
    if (failed || got == 0) break;
    done += got;
  }
  return done;
}
