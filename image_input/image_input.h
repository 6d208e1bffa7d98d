// The bytes of one image as the programs take them in, whatever they came
// from: a file named by its path, the process's standard input, or memory.
// Every reader of an image (the D88 reader, the decoders of the other
// formats) reads from here, and nothing reads the file twice.
//
// A file that can be positioned is read once, whole, when it is opened, up
// to kMaxHeldSize bytes; the rest of a longer file is read by positioned
// reads when asked for. Input that cannot be positioned (a pipe, a FIFO, a
// terminal, a character device such as /dev/zero) is spooled: read once to
// its end, but never more than kMaxHeldSize bytes (spoolTruncated then says
// so), and served from memory as a file of that length. Bytes handed over in
// memory are held as they are.
//
// An input that cannot be read in full (an I/O error at any place of the
// file, or not enough memory to hold it) is not opened at all: half of an
// image is never taken for the whole.
#ifndef VORINDAL_IMAGE_INPUT_IMAGE_INPUT_H
#define VORINDAL_IMAGE_INPUT_IMAGE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "file_position.h"

// Input held in memory is kept up to this many bytes; what comes after is
// treated as if the file ended there (spoolTruncated says so). Far beyond 64
// disks of the largest common media.
constexpr std::size_t kMaxHeldSize = std::size_t{256} << 20;

class ImageInput {
 public:
  ImageInput() = default;
  ~ImageInput();
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;
  ImageInput(ImageInput&& other) noexcept;
  ImageInput& operator=(ImageInput&& other) noexcept;

  // Opens the file at `path` and reads it. False when it cannot be opened,
  // is a directory (errno EISDIR), cannot be read in full (errno as the
  // read left it, EIO when it gave none) or held (ENOMEM); nothing is held
  // then.
  bool open(const char* path);
  // The same for the process's standard input, read in binary mode; it is
  // never closed. Call it before anything else reads stdin.
  bool openStandardInput();
  // Holds `bytes` as the input. False, with nothing held, when there are
  // more than kMaxHeldSize of them. `identity` is the file the bytes stand
  // for, if any.
  bool openMemory(std::vector<std::uint8_t> bytes, const FileIdentity& identity = FileIdentity{});
  // A source that is read by positioned reads, `size` bytes long, as a file
  // is: one call of readAt(offset, destination, length, failed) at a time.
  // For a source other than a file (a test that fails a read on purpose).
  // `readsMayOverlap`: readAt may be called from several threads at once,
  // as a file's positioned reads may, so that a large source is read in
  // pieces at once as a file is.
  using PositionedRead = std::function<std::size_t(std::uint64_t, std::uint8_t*, std::size_t, bool&)>;
  bool openPositioned(std::uint64_t size, const PositionedRead& readAt, const FileIdentity& identity,
                      bool readsMayOverlap = false);
  // Lets go of the input; nothing is held after.
  void close();

  bool isOpen() const { return open_; }
  // Bytes in the input: the length of the file or device, or of the spool.
  std::uint64_t size() const { return size_; }
  // The first heldSize() bytes of the input, contiguous; nullptr when none.
  const std::uint8_t* data() const { return held_; }
  std::size_t heldSize() const { return heldSize_; }
  // Copies up to `length` bytes from `offset`; fewer only at the end of the
  // input or on a read error past the held bytes (failed() then says so).
  std::size_t read(std::uint64_t offset, std::uint8_t* destination, std::size_t length);
  bool failed() const { return failed_; }

  // Whether the input could not be positioned and was spooled.
  bool spooled() const { return spooled_; }
  // Whether the spooled input went on beyond kMaxHeldSize bytes.
  bool spoolTruncated() const { return spoolTruncated_; }
  // Which file the input is, from the one look taken when it was opened;
  // unknown for input that is not a regular file.
  const FileIdentity& identity() const { return identity_; }

 private:
  bool openStream(std::FILE* file, bool owned);
  // Reads the bytes to hold; `piecesAtOnce`: readAt may be called from
  // several threads at once, as for a file.
  bool readPositioned(const PositionedRead& readAt, bool piecesAtOnce);
  bool spool(std::FILE* file);
  // Makes room for `size` held bytes, not zeroed; false (errno ENOMEM)
  // when there is none.
  bool reserve(std::size_t size);
  // Makes room for the `size` bytes of a file read whole, not zeroed;
  // false (errno ENOMEM) when there is none.
  bool reserveWhole(std::size_t size);
  void freeHeld();

  bool open_ = false;
  std::uint64_t size_ = 0;
  std::uint8_t* held_ = nullptr;  // from malloc, owned; or memory_'s bytes
  std::size_t heldSize_ = 0;
  std::size_t capacity_ = 0;
  bool ownsHeld_ = false;
  bool heldIsLarge_ = false;  // from allocateLargeBuffer, not malloc
  std::vector<std::uint8_t> memory_;
  // Beyond the held bytes of a long file.
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  PositionedRead beyond_;
  bool failed_ = false;
  bool spooled_ = false;
  bool spoolTruncated_ = false;
  FileIdentity identity_;
};

#endif  // VORINDAL_IMAGE_INPUT_IMAGE_INPUT_H
