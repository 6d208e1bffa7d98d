// Read-only access to D88 floppy-disk images.
//
// A D88 file is one or more disk images stored back to back, with no file
// header and no directory: disk 0 starts at offset 0 and disk k+1 starts at
// the start of disk k plus disk k's size field. All numbers are unsigned
// little-endian.
//
// Disk header, kDiskHeaderSize (688) bytes at the start of every disk:
//   0x00  16  name, zero-padded (16 non-zero bytes means no terminator)
//   0x10  11  not interpreted
//   0x1B   1  media type
//   0x1C   4  disk size: bytes of this disk, header included
//   0x20 656  track table: kTrackCount (164) entries of 4 bytes; entry t is the
//             offset of track t's first sector header from the disk's start,
//             0 when the track is absent
//
// A track is a run of sector records stored back to back. Each record is a
// kSectorHeaderSize (16) byte header followed directly by its data:
//    0  1  C   cylinder of the ID field
//    1  1  H   head
//    2  1  R   sector number
//    3  1  N   size code; nominal length 128 << N
//    4  2  sector count: records in this track, 0 = no sectors
//    6  1  density: 0x00 double (MFM), 0x40 single (FM), 0x01 high
//    7  1  deleted-data mark: 0x10 when written with a deleted address mark
//    8  1  status the dumping drive's controller returned (kSectorStatuses)
//    9  5  not interpreted
//   14  2  data size: bytes of data that follow (decides where the next
//          header is; N is never checked against it)
//
// A sector is addressed by a track index (which table entry) and its four ID
// bytes; nothing in the format ties the index to C and H, so every read names
// both. A track is usable when its index is below kTrackCount, its entry is
// non-zero and the entry is not greater than the disk's size field.
//
// Every value from the file is held as an unsigned 32-bit number and file
// positions are 64-bit sums of them, so nothing the file says can wrap. A
// position the platform cannot seek to reads as the end of the file.
//
// The reader parses D88 bytes from an ImageInput (image_input.h): a file
// (each part read once, when first asked for), standard input, a spool or
// memory (read once when it is opened). A
// file holds at most kMaxDisks disks: a disk after the 64th is never looked
// at. A disk decoded from another format is read from the disk model
// (decoded_disk.h) by the same rules, each track where the D88 writer
// would place it (d88_layout.h), whole or a track at a time as it is
// decoded; it is never laid out as bytes to be parsed again.
#ifndef VORINDAL_FORMATS_D88_D88_IMAGE_H
#define VORINDAL_FORMATS_D88_D88_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decoded_disk.h"
#include "file_position.h"
#include "image_input.h"

constexpr int kDiskHeaderSize = 0x2B0;
constexpr int kSectorHeaderSize = 16;
constexpr int kTrackCount = 164;

// A track's place in the table: index 2 * cylinder + head, head 0 first.
constexpr bool inTrackTable(int track) { return track >= 0 && track < kTrackCount; }
// The index of (cylinder, head), or -1 when it has no place in the table.
constexpr int trackIndexOf(int cylinder, int head) {
  return cylinder >= 0 && head >= 0 && head <= 1 && cylinder <= (kTrackCount - 1 - head) / 2 ? 2 * cylinder + head : -1;
}
// The cylinder and head at a table index.
constexpr int cylinderOfTrack(int track) { return track / 2; }
constexpr int headOfTrack(int track) { return track % 2; }
constexpr int kMaxDisks = 64;

// Disk header fields.
constexpr int kDiskNameSize = 16;
constexpr int kMediaTypeOffset = 0x1B;
constexpr int kDiskSizeOffset = 0x1C;
constexpr int kTrackTableOffset = 0x20;
constexpr int kTrackEntrySize = 4;

// Sector header fields.
constexpr int kSectorCylinderOffset = 0;
constexpr int kSectorHeadOffset = 1;
constexpr int kSectorNumberOffset = 2;
constexpr int kSectorSizeCodeOffset = 3;
constexpr int kSectorCountOffset = 4;
constexpr int kSectorDensityOffset = 6;
constexpr int kSectorDeletedOffset = 7;
constexpr int kSectorStatusOffset = 8;
constexpr int kSectorDataSizeOffset = 14;

// Values of the media byte.
constexpr std::uint8_t kMedia2D = 0x00;
constexpr std::uint8_t kMedia2DD = 0x10;
constexpr std::uint8_t kMedia2HD = 0x20;
constexpr std::uint8_t kMedia1D = 0x30;
constexpr std::uint8_t kMedia1DD = 0x40;
// Whether `media` is one of the values above: a media byte D88 writers use.
bool isD88MediaType(std::uint8_t media);

// Some D88 writers keep a table of 160 entries and start track 0 straight
// after it. Entries 160 to 163 are then the first sector header's bytes, so
// they are neither tracks nor part of the lowest-entry test, and no track
// starts before the end of such a table.
constexpr int kShortTrackTable = 160;
constexpr std::uint32_t kShortTableEnd = kTrackTableOffset + kShortTrackTable * kTrackEntrySize;

// What a disk header says of itself: the one rule of what a plausible D88
// header is, asked by the reader (headerMakesSense), by the table of
// formats (a damaged D88 against a sector dump of its length) and by
// d88convert (whether a disk can be written).
struct D88HeaderCheck {
  std::uint32_t size = 0;  // the size field
  std::uint8_t media = 0;
  int entries = 0;      // entries that name tracks: 160 for a short table, else kTrackCount
  int entriesPast = 0;  // of them, those past the size field: tracks the reader refuses
  // The first of the first 160 entries that is not 0 and names no place a
  // track can start (after a 160-entry table, not past the size field);
  // -1 when there is none.
  int firstOutside = -1;
  std::uint32_t firstOutsideEntry = 0;
  bool anyTrack = false;  // an entry of the first 160 that is not 0

  bool coversHeader() const { return size >= static_cast<std::uint32_t>(kDiskHeaderSize); }
  bool knownMedia() const { return isD88MediaType(media); }
  bool mostEntriesInside() const { return entriesPast * 2 <= entries; }
  // A D88 cut short or of some other disk, read as it is: a size that
  // covers the header, a known media byte, and no more than half the
  // tracks refused.
  bool plausible() const { return coversHeader() && knownMedia() && mostEntriesInside(); }
  // Plausible, a size a disk can have (a D88 disk of any media is a few
  // MiB at most; a cut file keeps its own size field, so the bound is not
  // the file's length), and every entry a place a track can start, one of
  // them at least: what a sector dump's boot sector, code and text, is not.
  bool whole() const { return plausible() && size <= kLargestD88Disk && firstOutside < 0 && anyTrack; }
  static constexpr std::uint32_t kLargestD88Disk = std::uint32_t{1} << 24;
};
D88HeaderCheck checkD88Header(std::uint32_t size, std::uint8_t media, const std::uint32_t (&trackTable)[kTrackCount]);

// Values of the density and deleted-mark bytes.
constexpr std::uint8_t kDensityDouble = 0x00;
constexpr std::uint8_t kDensitySingle = 0x40;
constexpr std::uint8_t kDensityHigh = 0x01;
constexpr std::uint8_t kDeletedDataMark = 0x10;

// Status codes a dump records for a sector: what the drive's controller
// said when the sector was read. The data of a sector whose status is a
// read error is whatever the drive returned, not what the disk holds. The
// decoders of other image formats turn their flags and CRCs into these.
constexpr std::uint8_t kStatusNormal = 0x00;
constexpr std::uint8_t kStatusDeleted = 0x10;
constexpr std::uint8_t kStatusIdCrcError = 0xA0;
constexpr std::uint8_t kStatusDataCrcError = 0xB0;
constexpr std::uint8_t kStatusNoAddressMark = 0xE0;
constexpr std::uint8_t kStatusNoDataMark = 0xF0;
struct SectorStatus {
  std::uint8_t code;
  const char* words;  // as d88info names it
  bool readError;
};
constexpr SectorStatus kSectorStatuses[] = {
    {kStatusNormal, "normal", false},
    {kStatusDeleted, "deleted data", false},
    {kStatusIdCrcError, "ID CRC error", true},
    {kStatusDataCrcError, "data CRC error", true},
    {kStatusNoAddressMark, "no address mark", true},
    {kStatusNoDataMark, "no data mark", true},
};
// The entry for `code`, or nullptr for a code without a name.
const SectorStatus* findSectorStatus(std::uint8_t code);
// Whether a sector with this status holds data the drive could not read.
bool statusReportsReadError(std::uint8_t code);

// Input that cannot be positioned is kept up to this many bytes; what comes
// after is treated as if the file ended there (spoolTruncated says so).
constexpr std::size_t kMaxSpoolSize = kMaxHeldSize;

// Nominal sector length for size code 0; code n means kBaseSectorLength << n.
constexpr int kBaseSectorLength = 128;
// Largest size code whose nominal length still fits an int.
constexpr int kMaxShiftableSizeCode = 23;

inline std::uint16_t readLe16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t readLe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// One sector a run of sectors (D88Image::readSectors) reads, as the run
// found it.
struct SectorRead {
  int track, c, h, r, n;
  int step;                // bytes the run needs from it
  bool found;              // the image holds a record with this ID
  int got;                 // bytes it delivered of the step
  std::uint8_t status;     // its record's status (found)
  std::uint16_t dataSize;  // its record's data size (found)
};

// What a run of sectors delivered, beyond the count readSectors returns.
struct SectorRun {
  int whole;               // bytes of the whole steps delivered (0 to total): the count
  int delivered;           // bytes the image really delivered into the buffer: the whole
                           // steps plus what the sector that ended the run gave
  bool readErrorRecorded;  // some sector that gave bytes has a read-error status
};

// Where the D88 writer puts the tracks of a disk of the model: which of its
// tracks sits at each table entry (-1 for none), the table entries and the
// size field it writes (placeAsD88 in d88_layout.h).
struct D88Placement {
  int trackAt[kTrackCount];
  std::uint32_t entry[kTrackCount] = {};
  std::uint32_t size = 0;
};

// Tracks handed to the reader one at a time, when it first needs each (a
// disk decoded from another format, its tracks decoded when asked for).
class TrackSource {
 public:
  virtual ~TrackSource() = default;
  // The track at table index `track` (0 to kTrackCount - 1), decoded; one
  // without sectors for no track. Every track handed over fits a D88
  // track (fitsAD88Track). Asked once per track, and for different tracks
  // from several threads at once (D88Image::layOutTracksAhead).
  virtual DecodedTrack decodeTrack(int track) = 0;
  // How many of the disk's tracks it has decoded so far, for telling what
  // reading a few tracks cost.
  virtual int tracksDecoded() const = 0;
  // Whether a track takes long enough to lay out that laying out several on
  // threads of their own gains more than starting the threads costs.
  virtual bool laysOutSlowly() const { return false; }
};

// One image, the disks found in it and the header of one selected disk.
// Prints nothing and throws nothing: every failure is a return value. Reads
// only from its ImageInput, which holds each part of the file once read, so
// a walk over many small records costs no system call per record.
class D88Image {
 public:
  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;
  // Takes over everything `other` holds: its input, disks, selection and
  // sector range, closing what this one held. `other` is left closed, as
  // open(nullptr) leaves it.
  D88Image& operator=(D88Image&& other) noexcept;

  // With a path: closes any open input, opens this file (ImageInput::open,
  // which reads its start) and scans its disk headers. False when the file
  // cannot be opened or its start read (then no input is held, and errno
  // says why: EISDIR for a directory); true otherwise, also with a disk count of
  // 0. The selection is left as it was, so callers select a disk after
  // every open.
  // With nullptr: closes; disk count 0, media type -1; always true.
  // `reading`: ImageInput::Reading::kWhole reads all of the file at once, for
  // a reader of every track.
  bool open(const char* path, ImageInput::Reading reading = ImageInput::Reading::kAsAsked);
  // The same for the process's standard input (ImageInput::openStandardInput).
  bool openStandardInput(ImageInput::Reading reading = ImageInput::Reading::kAsAsked);
  // The same for bytes already in memory (a disk decoded from another image
  // format, laid out as D88): read as a spooled pipe is. False, with no
  // input held, when there are more than kMaxSpoolSize of them. `identity`
  // is the file the bytes stand for, if any, so that identity() still names it.
  bool openMemory(std::vector<std::uint8_t> bytes, const FileIdentity& identity = FileIdentity{});
  // Reads `disk`, a disk of the model (its tracks placed, placeDecodedTracks),
  // as the one disk of the image, each track where `placement` puts it:
  // the table entries and size field are the D88 writer's, so offsets and
  // sizes are those of its D88 layout (fileSize too). `identity` is the
  // file it was decoded from. False with nothing held when `disk` is
  // nullptr.
  bool openDisk(std::shared_ptr<const DecodedDisk> disk, const D88Placement& placement,
                const FileIdentity& identity = FileIdentity{});
  // The track of the model at table index `track` (decoded now, when the
  // TrackSource has not yet), when the disk is one of the model and the
  // track holds sectors; nullptr otherwise (a D88 file, or no such track).
  const DecodedTrack* modelTrack(int track);
  // The disk of the model the image reads, when openDisk gave it one;
  // nullptr for a D88 file and for a disk decoded a track at a time.
  const DecodedDisk* disk() const { return disk_.get(); }
  // Takes over an input already opened and scans its disk headers. False,
  // with nothing held, when the input is not open.
  bool openInput(ImageInput input);
  // Reads the input just opened as one disk whose tracks `source` lays out
  // when each is first read: a disk decoded from the input, which stays the
  // image's input (its size and identity). The disk is named `name` (cut to
  // kDiskNameSize bytes) and has media byte `media`; it has no track table
  // or size field of its own (trackEntry and diskSize read 0). False, with
  // nothing changed, when no input is open or `source` is nullptr.
  bool useTrackSource(std::unique_ptr<TrackSource> source, const std::string& name, std::uint8_t media);
  // The input the disks are read from.
  const ImageInput& input() const { return input_; }
  // Hands the input over to the caller, who keeps its bytes (a flux image
  // read again another way); the image is closed after, as by open(nullptr).
  ImageInput releaseInput();
  // Has the input read whole (ImageInput::holdWhole), for a reader that
  // takes its bytes at once. False, with the input closed (no disk, errno
  // as it says why), when it cannot be.
  bool holdWholeInput();
  // Has the TrackSource lay out each of `tracks` not laid out yet now, on
  // several threads at once, as reading them one by one would lay them out:
  // for a reader that knows which tracks it will read. Tracks outside the
  // table are passed over; nothing to do for a disk read from the input, or
  // from a source whose tracks lay out quickly (each is laid out when read).
  void layOutTracksAhead(const std::vector<int>& tracks);
  // The source useTrackSource handed the disk to; nullptr when the disk is
  // read from the input.
  const TrackSource* trackSource() const { return trackSource_.get(); }

  // Whether the disk headers found make sense as a D88 image whose chain
  // does not end at the end of the input (a D88 cut short, or of some
  // other disk): false when there is no disk header, or when the one disk's
  // size field is not the input's size, leads to no other disk, and either
  // its media byte is none a D88 uses (text, say), most of its track
  // entries point past it, or it is smaller than the header itself.
  // Selects disk 0 when it looks.
  bool headerMakesSense();
  // The selected disk's header by the one rule (checkD88Header).
  D88HeaderCheck headerCheck() const {
    return checkD88Header(selectedDiskSize_, static_cast<std::uint8_t>(mediaType_), trackTable_);
  }
  // Entries of the selected disk's track table that name tracks: 160 when
  // the first track starts straight after a table of 160 entries, as some
  // writers lay it out, kTrackCount otherwise.
  int trackTableEntries() const;
  // Entries of the selected disk's table that point past its size field:
  // tracks the reader refuses.
  int entriesPastSize() const;

  // Loads the header of disk `index` (0-based, file order). False with no
  // file (nothing changes) or an index outside the disks found (the selection
  // is then cleared: size 0, media type -1, empty name).
  bool selectDisk(int index);

  // Sector numbers of a track's first and last sector for readSectors; 1
  // and 16 until set. Any values are taken: a run that starts above `last`
  // never meets it, and its numbers rise until a sector is not found.
  void setSectorRange(int first, int last);

  // Copies at most maxLength data bytes of the first sector with ID
  // (c, h, r, n) in `track` into buffer and returns how many the file really
  // delivered. 0 when the track is unusable or the sector is not found; the
  // buffer beyond the bytes delivered is left as it was.
  int readSector(int track, int c, int h, int r, int n, std::uint8_t* buffer, int maxLength);

  // Reads `total` bytes of consecutive sectors from (c, h, r, n) of `track`
  // into buffer (which holds at least total bytes), in steps of stepLength,
  // every sector with size code n: r up to the last sector number, then the
  // next head (head 1 going on at head 0 of the next cylinder) on the next
  // track index, from the first sector number. Returns the bytes of the
  // whole steps delivered (0 to total): a sector missing, or holding fewer
  // bytes than its step, ends the run and is not counted, though what it
  // gave is in buffer; the buffer beyond is left as it was. A run ends too
  // where the next sector could be in no image (an ID byte outside 0 to 255
  // or a track outside the table).
  // `run`, when given, is told what was delivered in more detail. With
  // `sectors`, every sector of the run is looked up and told there, those
  // after the one that ended it too (whose bytes then land in buffer, past
  // what the run counts).
  int readSectors(int track, int c, int h, int r, int n, std::uint8_t* buffer, int total, SectorRun* run = nullptr,
                  std::vector<SectorRead>* sectors = nullptr);

  // One place of a run: the sector it reads and the bytes it needs there.
  struct RunPlace {
    int track, c, h, r;
    int step;
  };
  // The places a run of readSectors with sector numbers first to last reads
  // when it finds every sector, in order: for a caller that needs to know
  // where a run will go before there is an image to read.
  static std::vector<RunPlace> runPlaces(int first, int last, int track, int c, int h, int r, int n, int total);
  // The bytes a run with size code n takes from its next sector when
  // `remaining` are still to come: a whole sector of 128 << n, or all that
  // remains (the last, short step of any run, or a code above
  // kMaxShiftableSizeCode, which names a sector longer than any run); 0 for a
  // negative code or nothing remaining.
  static int stepLength(int n, int remaining);

  // Stores C, H, R, N of each sector of `track` in file order, never more
  // than `room` bytes. Returns the bytes stored (a multiple of 4), 0 for an
  // unusable track.
  int listSectorIds(int track, std::uint8_t* buffer, int room);

  // One record of a track as its header states it.
  struct SectorInfo {
    std::uint8_t c, h, r, n;
    std::uint16_t sectorCount;
    std::uint8_t density;  // kDensityDouble, kDensitySingle, kDensityHigh or other
    std::uint8_t deleted;  // kDeletedDataMark or other
    std::uint8_t status;   // see kSectorStatuses
    std::uint16_t dataSize;
    std::uint64_t headerOffset;  // file offset of the sector header
    std::uint32_t record;        // its place in the track's walk, 0-based
  };
  // Why a walk over a track's records stopped.
  enum class WalkEnd {
    kUnusableTrack,  // no file, track index or entry refused: nothing walked
    kCountReached,   // the walk reached the count of the header just read
    kZeroCount,      // a header with sector count 0 (not listed)
    kFileEnds,       // the file ends inside a header (not listed)
    kNoRoom,         // `room` records were listed
  };
  struct TrackWalk {
    int sectors;  // records stored
    WalkEnd end;
  };
  // The records of `track` of the selected disk as readSector and
  // listSectorIds walk them, at most `room` of them, with why the walk ended.
  TrackWalk listSectorHeaders(int track, SectorInfo* buffer, int room);
  // The record readSector reads for (c, h, r, n) in `track`: the first in
  // file order with that ID. False when the track is unusable or the walk
  // does not meet it; `found` is then left as it was.
  bool findSector(int track, int c, int h, int r, int n, SectorInfo& found);

  // Copies at most maxLength data bytes of `sector`, a record of `track`
  // (listSectorHeaders, findSector), into buffer; returns how many the
  // file delivered.
  int readRecordData(int track, const SectorInfo& sector, std::uint8_t* buffer, int maxLength);

  // Nominal data length of size code n: 128 << n, UINT32_MAX for a code
  // too large to shift, 0 for a negative code (which no sector has).
  static std::uint32_t nominalLength(int n);

  // Bytes in the open image as the reader sees it: the length of the file
  // or device, or of the spool; of its D88 layout for a disk of the model.
  // 0 with no input.
  std::uint64_t fileSize() const { return disk_ != nullptr ? placement_.size : input_.size(); }
  // Whether the open input could not be positioned and was spooled.
  bool spooled() const { return input_.spooled(); }
  // Whether the spooled input went on beyond kMaxSpoolSize bytes, which
  // were all that was kept.
  bool spoolTruncated() const { return input_.spoolTruncated(); }
  // Which file the open image is, from the one look taken when it was
  // opened; unknown for input that is not a regular file (a pipe, a device).
  const FileIdentity& identity() const { return input_.identity(); }
  // Copies up to `length` bytes of the open input from `offset` as they are,
  // whatever they mean; returns how many it delivered, fewer only at the end
  // of the input or on a read error, 0 with no input and for a disk of the
  // model (which has no bytes: the D88 writer lays it out).
  std::size_t readBytes(std::uint64_t offset, std::uint8_t* buffer, std::size_t length);
  // Where the chain of disk sizes found by the scan ends: the sum of the
  // size fields the scan stepped over. A file of well-formed disks ends
  // exactly there; 0 with no input.
  std::uint64_t chainEnd() const { return chainEnd_; }

  int diskCount() const { return diskCount_; }
  // File offset of disk `index` in file order; 0 outside the disks found.
  std::uint64_t diskOffset(int index) const { return index >= 0 && index < diskCount_ ? diskOffsets_[index] : 0; }
  // Selected disk's size field; 0 when none is selected.
  std::uint32_t diskSize() const { return selectedDiskSize_; }
  // Selected disk's track-table entry; 0 outside 0 to kTrackCount - 1.
  std::uint32_t trackEntry(int track) const { return inTrackTable(track) ? trackTable_[track] : 0; }
  // Selected disk's name, zero-terminated; empty when none is selected.
  const char* diskName() const { return name_; }
  // Selected disk's kDiskNameSize name bytes exactly as the header holds
  // them, those after a zero byte included; all zero when none is selected.
  const std::uint8_t* diskNameField() const { return nameField_; }
  // Selected disk's media byte (0 to 255), -1 when none is selected.
  int mediaType() const { return mediaType_; }

 private:
  // Calls visit(record) for each record of a usable track, in file order,
  // until visit returns true (kNoRoom), a header cannot be read in full, a
  // header has sector count 0, or the walk's index reaches the count of the
  // header just read less one.
  template <typename Visit>
  WalkEnd walkTrack(int track, Visit visit);
  // Calls visit(place, done) for each place of a run in order, `done` bytes
  // of the run before it, while visit returns true: the one walk from
  // sector to sector, for readSectors and runPlaces.
  template <typename Visit>
  static void walkRun(int first, int last, int track, int c, int h, int r, int n, int total, Visit visit);

  // Reads up to `length` bytes at `offset` of the input; returns the bytes
  // delivered, fewer only at its end or on a read error.
  std::size_t readAt(std::uint64_t offset, std::uint8_t* destination, std::size_t length) {
    return input_.read(offset, destination, length);
  }
  // Finds the disks of the input just opened.
  bool scanDisks();
  bool isOpen() const { return input_.isOpen(); }
  // `track` from the TrackSource, decoded when first asked.
  const DecodedTrack& sourcedTrack(int track);
  void clearSelection();
  void closeFile();

  ImageInput input_;
  // A disk handed over a track at a time: the tracks laid out so far.
  std::unique_ptr<TrackSource> trackSource_;
  DecodedTrack sourcedTracks_[kTrackCount];
  bool trackSourced_[kTrackCount] = {};
  std::uint8_t sourcedHeader_[kDiskHeaderSize] = {};
  // A whole disk of the model, and where the writer puts its tracks.
  std::shared_ptr<const DecodedDisk> disk_;
  D88Placement placement_;
  int diskCount_ = 0;
  int firstSectorNumber_ = 1;
  int lastSectorNumber_ = 16;
  std::uint64_t diskOffsets_[kMaxDisks] = {};
  std::uint32_t selectedDiskSize_ = 0;
  std::int64_t selectedDiskOffset_ = 0;  // -1 while the selection is cleared
  std::uint32_t trackTable_[kTrackCount] = {};
  int mediaType_ = -1;
  char name_[kDiskNameSize + 1] = {};
  std::uint8_t nameField_[kDiskNameSize] = {};
  std::uint64_t chainEnd_ = 0;
};

#endif  // VORINDAL_FORMATS_D88_D88_IMAGE_H
