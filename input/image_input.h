// The bytes of one image as the programs take them in, whatever they came
// from: a file named by its path, the process's standard input, or memory.
// Every reader of an image (the D88 reader, the decoders of the other
// formats) reads from here, and nothing reads the file twice.
//
// A file that can be positioned is read as far as it is asked for: its
// start when it is opened, each other part once, when first read (a D88 cut
// reads one disk of a file of many), and all of it, up to kMaxHeldSize
// bytes, at holdWhole (a decoder of another format takes the bytes whole).
// The rest of a longer file is read by positioned reads when asked for.
// Input that cannot be positioned (a pipe, a FIFO, a terminal, a character
// device such as /dev/zero) is spooled: read once to its end, but never
// more than kMaxHeldSize bytes (spoolTruncated then says so), and served
// from memory as a file of that length. Bytes handed over in memory are
// held as they are.
//
// An input whose start cannot be read, or that cannot be held, is not
// opened at all, and one that cannot be read in full is not held whole:
// half of an image is never taken for the whole. A part read later that
// fails is said (failed) and reads as the end of the input there; a file
// that has become shorter since it was opened is as long as its reads
// reach. A file changed while it is read gives each part as it was when
// read: every reader of the bytes takes them as hostile anyway.
#ifndef VORINDAL_INPUT_IMAGE_INPUT_H
#define VORINDAL_INPUT_IMAGE_INPUT_H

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

  // How much of a file open reads: its start (the rest when asked for), or
  // all of it at once, for a reader that will take every byte (as
  // holdWhole, without reading the start first).
  enum class Reading { kAsAsked, kWhole };
  // Opens the file at `path` and reads its start (or all of it). False
  // when it cannot be opened, is a directory (errno EISDIR), what is to be
  // read of it cannot be (errno as the read left it, EIO when it gave none)
  // or there is no room to hold it (ENOMEM); nothing is held then.
  bool open(const char* path, Reading reading = Reading::kAsAsked);
  // The same for the process's standard input, read in binary mode; it is
  // never closed. Call it before anything else reads stdin.
  bool openStandardInput(Reading reading = Reading::kAsAsked);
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
                      bool readsMayOverlap = false, Reading reading = Reading::kAsAsked);
  // Lets go of the input; nothing is held after.
  void close();

  bool isOpen() const { return open_; }
  // Bytes in the input: the length of the file or device, or of the spool.
  std::uint64_t size() const { return size_; }
  // Reads every byte up to kMaxHeldSize not read yet, so that data() holds
  // them all. False when a read fails (errno as it left it, EIO when it gave
  // none) or there is no memory for them (ENOMEM): the input is closed then.
  // A file found shorter than it was is held as far as it goes.
  bool holdWhole();
  // The first heldSize() bytes of the input, contiguous: all of them after
  // holdWhole, at least its start (up to 256 KiB) once opened; nullptr when
  // none. A read past them may move them (data() is asked again after it).
  const std::uint8_t* data() const { return held_; }
  std::size_t heldSize() const { return heldSize_; }
  // Copies up to `length` bytes from `offset`, reading from the file what
  // was not read yet; fewer only at the end of the input or on a read
  // error (failed() then says so). Not to be called from several threads at
  // once unless the input is held whole.
  std::size_t read(std::uint64_t offset, std::uint8_t* destination, std::size_t length);
  bool failed() const { return failed_; }
  // The same for a reader that keeps the bytes it reads itself: what is not
  // held is read from the file straight into `destination`, and not held
  // after (failed() does not tell of it; fewer bytes do). Changes nothing,
  // so that it may be called from several threads at once when
  // readsMayOverlap().
  std::size_t readUnheld(std::uint64_t offset, std::uint8_t* destination, std::size_t length) const;
  bool readsMayOverlap() const { return whole_ || sourceReadsOverlap_; }

  // Whether the input could not be positioned and was spooled.
  bool spooled() const { return spooled_; }
  // Whether the spooled input went on beyond kMaxHeldSize bytes.
  bool spoolTruncated() const { return spoolTruncated_; }
  // Which file the input is, from the one look taken when it was opened;
  // unknown for input that is not a regular file.
  const FileIdentity& identity() const { return identity_; }

 private:
  bool openStream(std::FILE* file, bool owned, Reading reading);
  // Makes room for what may be held and reads the start, or all of it;
  // `piecesAtOnce`:
  // readAt may be called from several threads at once, as for a file.
  bool readPositioned(const PositionedRead& readAt, bool piecesAtOnce, Reading reading);
  bool spool(std::FILE* file);
  // Makes room for `size` held bytes, not zeroed; false (errno ENOMEM)
  // when there is none.
  bool reserve(std::size_t size);
  // Moves the blocks read so far into a block for the system's large pages
  // (allocateLargeBuffer), for a large file about to be read whole; false
  // (errno ENOMEM) when there is no memory.
  bool moveToLargeBuffer();
  void freeHeld();
  void letGoOfFile();
  // Reads the blocks of [offset, offset + length) not read yet, and on as
  // far as reading in order calls for, and returns the bytes from `offset`
  // held after it (fewer than `length` at the end or on a failed read).
  // The caller keeps the range within heldRegion_.
  std::size_t fill(std::size_t offset, std::size_t length);
  // Reads `length` bytes of the source into place at `from`; returns how
  // many came (fewer at the end of the file), `error` the errno of a
  // failed read.
  std::size_t readRun(std::size_t from, std::size_t length, int& error);
  // The same into `destination`.
  std::size_t readRunInto(std::size_t from, std::uint8_t* destination, std::size_t length, int& error);
  // Whether [offset, offset + length) lies in blocks neither read nor looked
  // at before, with none read just before them; marks them looked at.
  bool firstLookAt(std::size_t offset, std::size_t length);
  // The bytes from `offset` on, up to `length`, that are held.
  std::size_t heldFrom(std::size_t offset, std::size_t length) const;
  void markRead(std::size_t from, std::size_t to);
  // The file ends at `place`, sooner than it said.
  void endsAt(std::size_t place);
  // Once every block is read: the map is let go, and the file too when
  // nothing past the held bytes is left to read.
  void noteWholeIfSo();
  std::size_t blockCount() const;
  bool blockRead(std::size_t block) const;
  bool blockLookedAt(std::size_t block) const;

  bool open_ = false;
  std::uint64_t size_ = 0;
  std::uint8_t* held_ = nullptr;  // from malloc, owned; or memory_'s bytes
  std::size_t heldSize_ = 0;      // read from the start on without a gap
  std::size_t capacity_ = 0;
  std::size_t heldRegion_ = 0;                 // the bytes that are held once read: the first kMaxHeldSize
  bool whole_ = false;                         // all of heldRegion_ is held
  std::vector<std::uint64_t> readBlocks_;      // a bit for each block read, until whole
  std::vector<std::uint64_t> lookedAtBlocks_;  // and for each read once for a caller alone
  bool ownsHeld_ = false;
  bool heldIsLarge_ = false;  // from allocateLargeBuffer, not malloc
  std::vector<std::uint8_t> memory_;
  // What is not held yet, and what lies past the held bytes of a long file.
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  PositionedRead source_;
  bool sourceReadsOverlap_ = false;
  bool failed_ = false;
  int firstError_ = 0;  // the errno of the first failed read
  bool spooled_ = false;
  bool spoolTruncated_ = false;
  FileIdentity identity_;
};

#endif  // VORINDAL_INPUT_IMAGE_INPUT_H
