// The fixed plan of blocks cut from the disk labelled 天: where each block
// starts, how long it is and the file it goes to. The cutter runs it; tools
// that check an image against it read the same definition.
#ifndef VORINDAL_PLAN_CUTTING_PLAN_H
#define VORINDAL_PLAN_CUTTING_PLAN_H

#include <cstdint>
#include <vector>

#include "d88_image.h"
#include "disk_reads.h"

// The cutter's exit statuses, which d88info predicts and the page tells.
constexpr int kExitDone = 0;         // all blocks cut, or the disk is not the one we cut
constexpr int kExitCannotStart = 1;  // wrong arguments, the image cannot be opened or read, or
                                     // --help / --version could not write their text
constexpr int kExitIncomplete = 2;   // recognised, but some block is missing, partial,
                                     // marked unreadable or unwritten, or stdout failed

// The status of a run that opened its image: nothing to do on a disk that is
// not the one cut, else done only when every block was cut whole.
constexpr int cutStatus(bool recognised, bool everyBlockWhole) {
  return recognised && !everyBlockWhole ? kExitIncomplete : kExitDone;
}

// The disk is recognised by the 16 bytes at offset 1 of its boot sector:
// track 0, ID 0/0/1/1, 256 bytes.
constexpr char kBootSignature[] = "Vorindal BootSys";
constexpr int kBootSignatureLength = 16;
constexpr int kBootSignatureOffset = 1;  // byte 0 of the boot sector is not part of it
constexpr int kBootTrack = 0;
constexpr int kBootC = 0, kBootH = 0, kBootR = 1, kBootN = 1;
constexpr int kBootSectorLength = 256;

// Reads the selected disk's boot sector into `boot` (kBootSectorLength
// bytes) and tells whether it carries the signature. Only the bytes this
// sector delivers count: one too short to hold the signature never does,
// whatever `boot` held before.
bool bootSectorCarriesSignature(D88Image& image, std::uint8_t* boot);

// Looks at disk 0 first, then at each later disk in file order, and leaves
// the first whose boot sector carries the signature selected, with the
// plan's sector range set for the runs that read its blocks. Returns its
// index, or -1 when no disk carries it (disk 0 is then selected again, if
// there is one).
int selectToolDisk(D88Image& image, std::uint8_t* boot);

// The same as the rule by which several reads take each read's disk: the
// first disk whose boot sector carries the signature (wanted), else disk 0.
DiskChoice toolDiskChoice(D88Image& image);

// Every block is read in 1,024-byte sectors (size code 3) numbered 1 to 5 in
// each track.
constexpr int kPlanSizeCode = 3;
constexpr int kPlanFirstSector = 1;
constexpr int kPlanLastSector = 5;

// The plan: every block the cutter writes, in the order it cuts them, read
// from its first sector on (the music blocks back to back from track 23
// sector 2 to track 26 sector 2) with size code kPlanSizeCode.
struct PlannedBlock {
  const char* name;
  int track, c, h, r;  // its first sector
  int length;          // bytes read and written
};
constexpr int kPlannedBlockCount = 10;
extern const PlannedBlock kCuttingPlan[kPlannedBlockCount];

// What becomes of one block: the one rule by which the cutter writes it and
// d88info predicts it.
struct BlockOutcome {
  enum class Kind {
    kAllRead,  // every byte read
    kPartial,  // the run stopped early: `kept` bytes as read, zeros after
    kNotCut,   // the first sector is missing or short: no file is written
  };
  Kind kind;
  int kept;                // bytes of the run the image delivered and the file keeps
  bool readErrorRecorded;  // a sector that gave kept bytes is marked unreadable
                           // (never with kNotCut)
  // Whole: every byte read, from sectors the dump records as sound. A block
  // with a read error recorded is written as the dump has it, but not whole.
  bool whole() const { return kind == Kind::kAllRead && !readErrorRecorded; }
};

// Every track the plan's runs read when each finds all its sectors, each
// once, in the order the cutter first reads them.
std::vector<int> tracksThePlanReads();
// The boot track, then tracksThePlanReads(): what a cut reads.
std::vector<int> tracksTheCutReads();

// The bytes of the run (D88Image::readSectors, over the sector range the
// image has), and the block's outcome from them. The bytes the image did not
// deliver are set to zero, so a partial block never carries what an earlier
// read left in buffer. `sectors` as readSectors tells them.
BlockOutcome readBlock(D88Image& image, int track, int c, int h, int r, int n, std::uint8_t* buffer, int total,
                       std::vector<SectorRead>* sectors = nullptr);

#endif  // VORINDAL_PLAN_CUTTING_PLAN_H
