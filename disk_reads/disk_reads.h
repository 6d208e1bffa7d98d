// Several reads of one disk made into the best disk they hold together.
//
// Each read is opened through the door as the programs open one image, and
// the disk taken from it is the one the cutter would cut from it alone. A
// sector's copies are every read's and, within a flux read, every
// revolution's. The first clean copy (its CRCs hold, or a sector-level
// format's status says so) in argument order wins, within a read the first
// revolution. A sector no copy read cleanly is rebuilt, where the copies
// carry their CRC, from candidates checked against it (sector_recovery.h);
// otherwise its data is the majority of its copies.
//
// Reads are merged only when they are of one disk: every sector two reads
// both hold cleanly has the same bytes in both, and every two reads hold at
// least one clean sector in common.
//
// The merged disk is laid out as D88 bytes and opened in a D88Image, as a
// decoded image is; with one read and nothing rebuilt, the read's own image
// is kept as it was opened.
#ifndef VORINDAL_DISK_READS_DISK_READS_H
#define VORINDAL_DISK_READS_DISK_READS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d88_image.h"
#include "file_position.h"
#include "open_image.h"

// How a sector of the merged disk was had.
enum class SectorMethod {
  kClean,       // a copy read cleanly
  kPll,         // the track read again with another setting of the loop
  kMajority,    // the byte-wise majority of the copies
  kRecombined,  // the copies' differing bits recombined
  kNone,        // nothing made it whole: a read error, the copies' majority
};
// "clean", "pll", "majority", "recombined", "none".
const char* sectorMethodName(SectorMethod method);

// Where a sector of the merged disk came from.
struct SectorSource {
  int read = 0;         // 1-based, in argument order
  int revolution = -1;  // 0-based; -1 when the copy is no flux revolution
  SectorMethod method = SectorMethod::kNone;
  int candidates = 0;  // candidates tried (0 for a clean copy)
};

// One sector of the merged disk, in the order of its track.
struct MergedSector {
  int track = 0;  // D88 track index
  std::uint8_t c = 0, h = 0, r = 0, n = 0;
  SectorSource source;
};

// Which sector two reads disagree on, or that two reads share none.
struct ReadsDisagreement {
  int readA = 0, readB = 0;  // 1-based, readA < readB
  bool noCommonSector = false;
  int track = 0;
  std::uint8_t c = 0, h = 0, r = 0, n = 0;
};

struct ReadInfo {
  std::string path;
  ImageRecognition recognition;
  bool signature = false;  // its disk carries the cutter's signature
  int diskCount = 0;       // disks the file holds, as the reader found them
  int disk = 0;            // the disk of the file taken
};

struct MergedReads {
  enum class Outcome {
    kMerged,      // `image` holds the merged disk
    kCannotOpen,  // read `failedRead` could not be opened or read
    kDisagree,    // `disagreement` says where
    kRefused,     // the caller's check refused read `failedRead`
  };
  Outcome outcome = Outcome::kMerged;
  int failedRead = 0;   // 1-based
  int openError = 0;    // errno as the open of that read left it
  std::string failure;  // the door's words for why, when errno does not say
  ReadsDisagreement disagreement;
  std::vector<ReadInfo> reads;
  // The merged disk, disk 0 selected when there is one; for one read with
  // nothing rebuilt, that read's image as opened (its disk selected).
  std::unique_ptr<D88Image> image;
  bool relaidOut = false;             // the image is the merged disk's D88 layout
  std::vector<MergedSector> sectors;  // every sector, by track then place
  bool anySignature = false;
  // Every read's identity, so that no output is written over any of them.
  std::vector<FileIdentity> identities;
};

// A caller's look at each read as it is opened (before its disk is
// selected), with the file as the door opened it; false refuses the read.
using ReadCheck = std::function<bool(const ReadInfo& read, D88Image& image)>;

// Opens every path and merges them. With `layOutAlways` even one read with
// nothing rebuilt is laid out afresh, so that every sector has its source.
// `check`, when given, is asked of every read in turn as it is opened.
// `decoding` is how one read alone is opened (the door's TrackDecoding),
// a flux read's tracks then mended as each is decoded, as the whole disk
// would be; every read of several is decoded whole. `readFirst`: the D88
// tracks one read alone is read at first (openImage decodes them together).
MergedReads mergeReads(const std::vector<const char*>& paths, bool layOutAlways = false, const ReadCheck& check = {},
                       TrackDecoding decoding = TrackDecoding::kEvery, const std::vector<int>& readFirst = {});

// "READ1 and READ2 are not reads of one disk: track 35, sector 17/1/2/3
// differs" or "... they share no sector both read cleanly", in plain ASCII,
// the reads named by `paths`.
std::string describeDisagreement(const ReadsDisagreement& disagreement, const std::vector<const char*>& paths);

// Whether the file at `name` (a link followed) is one of the reads after the
// first of `identities`; the merged disk stands for the first, which
// writeOutputFile keeps from being written over.
bool namesALaterRead(const char* name, const std::vector<FileIdentity>& identities);

// "sectors: 3,180 clean in read 1, 14 from read 2, 3 recovered, 1 not
// recovered", leaving out the counts that are 0 (but never the first).
std::string describeSources(const std::vector<MergedSector>& sectors);

// "1,234".
std::string withThousands(std::uint64_t value);

#endif  // VORINDAL_DISK_READS_DISK_READS_H
