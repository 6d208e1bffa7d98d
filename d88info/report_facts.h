// The facts of d88info's report, found once and handed to whichever form
// prints them (the text report, one --brief line, one --json object).
//
// They are handed over as they are found, a track at a time, rather than
// gathered for the whole image first: a hostile file may point 64 disks'
// 164 tracks at one track of 65,535 records, and no form needs more than the
// track at hand (the JSON form keeps only the warnings until its end).
#ifndef VORINDAL_D88INFO_REPORT_FACTS_H
#define VORINDAL_D88INFO_REPORT_FACTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "cutting_plan.h"
#include "d88_image.h"
#include "disk_reads.h"
#include "open_image.h"

struct ImageFacts {
  const char* path;        // as given
  std::string format;      // as the format line names it
  std::uint64_t fileSize;  // bytes as the reader sees them
  bool truncated;          // a pipe went on past the spool bound: fileSize bytes were read
  int diskCount;
  std::string notD88;  // why the file does not look like a D88 image; empty when it does
  // How the door read the file: the container, and for a disk decoded from
  // another format its input's own length and the decoder's notes (the
  // offsets and sizes above are then those of its D88 layout).
  const ImageRecognition* recognition;
  // Where the sectors came from when the disk was merged from reads or
  // rebuilt (nullptr otherwise), and whether every sector's source is told
  // (several reads) or only those of the sectors rebuilt (one image).
  const MergedReads* reads;
  bool everySource;
  // A decoded disk in which no track yields a sector: "no sector found in
  // 160 track sides", warned of; else empty.
  std::string noSector;
};

// The sources of the sectors of track `index` of a merged disk, in track
// order; none without one.
std::vector<const SectorSource*> sourcesOfTrack(const ImageFacts& facts, int index);
// Whether a source is told: every one with several reads, else only a rebuilt one.
bool sourceIsTold(const ImageFacts& facts, const SectorSource& source);
// Whether the report is of several reads merged, each named.
bool severalReads(const ImageFacts& facts);
// Whether a sector was read cleanly in the first read: what the summary
// counts first, and what a reader takes for granted.
bool cleanInRead1(const SectorSource& source);
// How the report names a disk of an archive: "sample.zip:disks/ten.d88",
// or the archive's path alone for a member without a name.
std::string memberPath(const std::string& path, const std::string& member);
// How likely a rebuilt sector is wrong, as the report states it.
extern const char kRecoveryOdds[];

struct DiskFacts {
  int index;
  std::uint64_t offset;
  std::string name;       // the name bytes as the reader takes them (up to the first zero)
  std::string nameField;  // all kDiskNameSize bytes of the name field, exactly
  int media;
  std::uint32_t sizeField;
  std::string sizeNote;  // what the text report says after the size field's value
  // The archive member the disk came from (its path in the archive), and
  // whether it came from one at all (a gzip may keep no member name).
  std::string member;
  bool inArchive;
  int tableEntries;      // 164, or 160 for a short table
  enum class Boot { kCarries, kLacks, kMissing } boot;
};

// One track-table entry of the disk at hand, in table order.
struct TrackFacts {
  int index;
  std::uint32_t entry;  // offset of its first header from the disk's start
  bool read;            // false: the entry is past the disk size, so nothing was walked
  D88Image::TrackWalk walk;
  // Of the walk's records, how many the forms may list (the first ones): at
  // most 256, and fewer once the report has listed what its file's size allows.
  int listed;
  const D88Image::SectorInfo* records;  // walk.sectors of them, valid during the call
  std::vector<std::string> warnings;    // each as the text report prints it after "warning: "
  // What a decoder noted of the track at this index, or nullptr. A track in
  // which it found no sector is handed over with entry 0 for its notes.
  const std::vector<std::string>* notes;
};

// One sector a block of the plan needs.
struct SectorCheck {
  int track, c, h, r, n;
  int step;  // bytes the block needs from it
  enum class State { kPresent, kShort, kMissing } state;
  int got;                     // bytes the file delivered of the step
  std::uint16_t dataSize;      // the record's data size (kShort: to tell why)
  const char* readErrorWords;  // the recorded read error that taints its bytes, or nullptr
};

struct BlockCheck {
  PlannedBlock block;
  int total;  // bytes of the run: the block's length
  BlockOutcome outcome;
  std::vector<SectorCheck> sectors;
  // Why the block is not whole, as indexes into sectors (-1: none): the
  // sector that ended its run (kPartial, kNotCut), and the first whose bytes
  // it kept with a read error recorded (readErrorRecorded).
  int stoppedAt = -1;
  int readErrorAt = -1;
};

// The check of the disk vorindal-cut would cut, or of disk 0 when it cuts none.
struct CheckFacts {
  bool anyDisk;     // false: the file holds no disk, and nothing below is set
  bool recognised;  // some disk carries the signature
  int disk;         // the disk checked
  bool bootFound;
  int bootBytes;      // bytes the boot sector delivered (bootFound)
  bool blocksListed;  // false on a file that is no D88 image and carries no signature
  std::vector<BlockCheck> blocks;
  int whole;            // blocks with every byte read
  int withReadErrors;   // blocks written with bytes from a sector marked unreadable
  int predictedStatus;  // what vorindal-cut exits with, as long as every file can be written
};

// What a form does with the facts; the calls come in report order: image,
// then for each disk the disk, its tracks and its closing warnings, then the
// check.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void image(const ImageFacts& facts) = 0;
  virtual void disk(const DiskFacts& facts) = 0;
  virtual void track(const TrackFacts& facts) = 0;
  // Warnings about the disk as a whole, after its tracks.
  virtual void diskEnd(const std::vector<std::string>& warnings) = 0;
  virtual void check(const CheckFacts& facts) = 0;
};

// Finds the facts of the image open in `image` and hands them to sink. The
// disk checked is left selected.
void gatherReport(D88Image& image, const char* path, const ImageRecognition& recognition, ReportSink& sink,
                  const MergedReads* reads = nullptr, bool everySource = false);

// The check gatherReport ends with, alone: no track is walked but those the
// plan reads, so that a disk whose tracks are decoded when asked decodes no
// others. The disk checked is left selected.
CheckFacts gatherCheckAlone(D88Image& image, const ImageRecognition& recognition);

#endif  // VORINDAL_D88INFO_REPORT_FACTS_H
