// Several reads of one disk made into the best disk they hold together.
//
// Each read is opened through the door as the programs open one image, and
// the disk taken from a file of several is the one the caller's rule picks
// (ChooseDisk). A sector's copies are every read's and, within a flux read,
// every revolution's; a record whose ID CRC failed names no sector for
// sure, so of several reads it is no copy of any. A sector whose clean
// copies (their CRCs hold, or a sector-level format's status says so, and
// the file holds all of them) all hold the same bytes is those bytes. One
// no copy read cleanly is rebuilt, where the copies carry their CRC, when
// exactly one distinct candidate checked against it passes
// (sector_recovery.h); otherwise it is a read error and its data is the
// majority of its copies.
//
// Reads are of one disk when no sector two of them both hold cleanly
// differs, and the reads are linked by the clean sectors they share: every
// read shares one with another, and through them every read is linked to
// every other. This is all the merge knows of a disk: two different disks
// that share a clean sector and differ in none they both hold are merged.
// Whether the merged disk is one to cut is the caller's to decide on it.
//
// Nothing of the result depends on the order of the reads but which read
// each source names: the same sectors, bytes and statuses, in the same
// places of each track.
//
// The merged disk is a disk of the model, opened in a D88Image as a decoded
// image is; with one read and nothing rebuilt, the read's own image is kept
// as it was opened.
#ifndef VORINDAL_MERGE_DISK_READS_H
#define VORINDAL_MERGE_DISK_READS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d88_image.h"
#include "file_position.h"
#include "open_image.h"

// "clean", "pll", "majority", "recombined", "none".
const char* sectorMethodName(SectorMethod method);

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
  bool wanted = false;  // the caller's rule found the disk it looks for in it
  int diskCount = 0;    // disks the file holds, as the reader found them
  int disk = 0;         // the disk of the file taken
  // Tracks of the read decoded by the end of the merge, when they were
  // decoded as asked; -1 for a read decoded whole or read as a D88.
  int tracksDecoded = -1;
};

// Which disk of a read is taken, and whether it is the one the caller looks
// for (the cutter's rule: the first whose boot sector carries its
// signature, else disk 0, which is then not wanted).
struct DiskChoice {
  int disk = 0;
  bool wanted = false;
};
// Called with the read's image just opened; selects nothing itself that
// the merge relies on (the merge selects the disk it returns).
using ChooseDisk = std::function<DiskChoice(D88Image& image)>;

// What the merge holds of all the reads' sector copies together, at most:
// a merged disk from more could not be laid out anyway.
constexpr std::uint64_t kMaxMergedCopies = kMaxSpoolSize;

struct MergedReads {
  enum class Outcome {
    kMerged,      // `image` holds the merged disk
    kCannotOpen,   // read `failedRead` could not be opened or read, or its
                   // copies pass kMaxMergedCopies (`failure` says so)
    kDisagree,     // `disagreement` says where
    kRefused,      // the caller's check refused read `failedRead`
    kNotAnImage,   // of several reads, `failedRead` is no disk image at all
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
  bool relaidOut = false;             // the image reads `disk`, the merged disk
  std::shared_ptr<const DecodedDisk> disk;  // the merged disk, when relaidOut
  std::vector<MergedSector> sectors;  // every sector, by track then place
  bool anyWanted = false;  // the caller's rule found its disk in some read
  // Every read's identity, so that no output is written over any of them.
  std::vector<FileIdentity> identities;
};

// A caller's look at each read as it is opened (before its disk is
// selected), with the file as the door opened it; false refuses the read.
using ReadCheck = std::function<bool(const ReadInfo& read, D88Image& image)>;

// Opens every path and merges them. With `layOutAlways` even one read with
// nothing rebuilt is laid out afresh, so that every sector has its source.
// `check`, when given, is asked of every read in turn as it is opened.
// Several reads are all opened before any is found wanting: a read that is
// no disk image is named (kNotAnImage) only once every read is known.
// `decoding` is how one read alone is opened (the door's TrackDecoding),
// a flux read's tracks then mended as each is decoded, as the whole disk
// would be. Several reads are decoded whole, or with kWhenAsked and
// `readFirst`, only on the tracks in `readFirst` (what a cut reads): the
// merged disk holds those, and only they are compared, unless they link no
// read to the others, when every track of every read is (as when decoded
// whole). `readFirst`: the D88 tracks one read alone is read at first
// (openImage decodes them together).
// `chooseDisk` (disk 0, not wanted, when empty) picks each read's disk.
MergedReads mergeReads(const std::vector<const char*>& paths, bool layOutAlways = false, const ReadCheck& check = {},
                       TrackDecoding decoding = TrackDecoding::kEvery, const std::vector<int>& readFirst = {},
                       const ChooseDisk& chooseDisk = {});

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

// Whether the sector was rebuilt from its copies (pll, majority, recombined).
bool sourceIsRecovered(const SectorSource& source);
// Whether any sector was.
bool anyRecovered(const std::vector<MergedSector>& sectors);
// What the candidates tried came to, for a source line: "" for a clean
// copy, ", 3 candidates, a wrong one passes 1 in 21,845" for a recovered
// sector, ", 16 candidates" for one not recovered, and ", 2 candidates:
// more than one holds its CRC" where the CRC could not tell them apart.
std::string describeTrials(const SectorSource& source);

// "1,234".
std::string withThousands(std::uint64_t value);

#endif  // VORINDAL_MERGE_DISK_READS_H
