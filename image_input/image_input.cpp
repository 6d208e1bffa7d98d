#include "image_input.h"

#include <algorithm>
#include <cerrno>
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

// errno after a failed read, or EIO when the platform left none.
int readError() { return errno != 0 ? errno : EIO; }

}  // namespace

ImageInput::~ImageInput() { close(); }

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
  memory_ = std::move(other.memory_);
  held_ = ownsHeld_ ? other.held_ : (memory_.empty() ? nullptr : memory_.data());
  file_ = other.file_;
  ownsFile_ = other.ownsFile_;
  beyond_ = std::move(other.beyond_);
  failed_ = other.failed_;
  spooled_ = other.spooled_;
  spoolTruncated_ = other.spoolTruncated_;
  identity_ = other.identity_;
  other.held_ = nullptr;
  other.ownsHeld_ = false;
  other.heldIsLarge_ = false;
  other.file_ = nullptr;
  other.ownsFile_ = false;
  other.beyond_ = nullptr;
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
  std::vector<std::uint8_t>().swap(memory_);
  if (file_ != nullptr && ownsFile_) std::fclose(file_);
  file_ = nullptr;
  ownsFile_ = false;
  beyond_ = nullptr;
  open_ = false;
  size_ = 0;
  failed_ = false;
  spooled_ = false;
  spoolTruncated_ = false;
  identity_ = FileIdentity{};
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

bool ImageInput::reserveWhole(std::size_t size) {
  if (size < kLargeBufferFrom) return reserve(size);
  freeHeld();
  void* buffer = allocateLargeBuffer(size);
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  held_ = static_cast<std::uint8_t*>(buffer);
  ownsHeld_ = true;
  heldIsLarge_ = true;
  capacity_ = size;
  return true;
}

bool ImageInput::open(const char* path) {
  close();
  if (path == nullptr) return false;
  std::FILE* file = openFileForReading(path);
  if (file == nullptr) return false;
  return openStream(file, true);
}

bool ImageInput::openStandardInput() {
  close();
  useBinaryStandardInput();
  return openStream(stdin, false);
}

bool ImageInput::openMemory(std::vector<std::uint8_t> bytes, const FileIdentity& identity) {
  close();
  if (bytes.size() > kMaxHeldSize) return false;
  memory_ = std::move(bytes);
  held_ = memory_.empty() ? nullptr : memory_.data();
  heldSize_ = memory_.size();
  size_ = heldSize_;
  spooled_ = true;  // served from memory as a spooled pipe is
  identity_ = identity;
  open_ = true;
  return true;
}

bool ImageInput::openPositioned(std::uint64_t size, const PositionedRead& readAt, const FileIdentity& identity,
                                bool readsMayOverlap) {
  close();
  size_ = size;
  identity_ = identity;
  if (!readPositioned(readAt, readsMayOverlap)) return false;
  if (heldSize_ < size_) beyond_ = readAt;
  return true;
}

bool ImageInput::openStream(std::FILE* file, bool owned) {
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
    if (!readPositioned(fromFile, positionedReadsCanOverlap())) return false;
    // Only a file longer than what is held needs to stay open.
    if (heldSize_ < size_) {
      beyond_ = fromFile;
    } else {
      if (ownsFile_) std::fclose(file_);
      file_ = nullptr;
      ownsFile_ = false;
    }
    return true;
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
  open_ = true;
  return true;
}

bool ImageInput::readPositioned(const PositionedRead& readAt, bool piecesAtOnce) {
  const auto toHold = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kMaxHeldSize));
  if (toHold > 0 && !reserveWhole(toHold)) {
    close();
    errno = ENOMEM;
    return false;
  }
  // A large file is read in pieces at once: faulting in (and clearing) the
  // memory that holds it then costs each core a share, not one core all.
  const std::size_t pieceLength = piecesAtOnce ? kPieceLength : kMaxReadLength;
  const std::size_t pieces = toHold == 0 ? 0 : (toHold - 1) / pieceLength + 1;
  struct Piece {
    std::size_t got = 0;
    int error = 0;  // the read's errno when it failed, else 0
  };
  std::vector<Piece> read(pieces);
  const auto readPiece = [&](std::size_t k) {
    const std::size_t from = k * pieceLength;
    const std::size_t length = std::min(pieceLength, toHold - from);
    Piece& piece = read[k];
    while (piece.got < length) {
      bool failed = false;
      errno = 0;
      const std::size_t got =
          readAt(from + piece.got, held_ + from + piece.got, std::min(length - piece.got, kMaxReadLength), failed);
      if (failed) {
        piece.error = readError();
        return;
      }
      if (got == 0) return;
      piece.got += got;
    }
  };
  runInParallel(pieces, readPiece);
  // Taken in order, as one read after another would have met them: a failed
  // read fails the open; a piece that ends short means the file ended there,
  // sooner than it said when it was looked at, and it is as long as that.
  std::size_t done = 0;
  for (const Piece& piece : read) {
    if (piece.error != 0) {
      close();
      errno = piece.error;
      return false;
    }
    done += piece.got;
    if (piece.got < std::min(pieceLength, toHold - (done - piece.got))) {
      size_ = done;
      break;
    }
  }
  heldSize_ = done;
  open_ = true;
  return true;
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
  if (offset < heldSize_) {
    done = std::min(take, static_cast<std::size_t>(heldSize_ - offset));
    std::memcpy(destination, held_ + offset, done);
  }
  while (done < take && beyond_) {
    bool failed = false;
    const std::size_t got = beyond_(offset + done, destination + done, std::min(take - done, kMaxReadLength), failed);
    if (failed) failed_ = true;
    if (got == 0) break;
    done += got;
  }
  return done;
}
