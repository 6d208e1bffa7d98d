// The cutting tool: recognises the disk labelled 天 by its boot sector and
// cuts its ten blocks into raw files in the current directory.
#ifndef VORINDAL_CUTTER_CUTTER_H
#define VORINDAL_CUTTER_CUTTER_H

#include <cstdint>
#include <vector>

#include "cutting_plan.h"
#include "file_position.h"

// Every read lands at the start of this buffer; all zero at program start.
constexpr int kTransferBufferSize = 409600;
extern std::uint8_t transferBuffer[kTransferBufferSize];

// Reads skip + length bytes of sectors from (track; c, h, r, n) of the open
// image and writes the last `length` of them to the file `name`, printing
// its progress line first. Bytes the run did not deliver are written as
// zeros; a block holding a sector the dump records as a read error is
// written as the dump has it. True only when the whole block was read, no
// sector it took bytes from records a read error, and the file was written.
// Refuses a negative or oversized skip/length without touching anything.
bool cutFile(const char* name, int track, int c, int h, int r, int n, int skip, int length);

// The whole program: arguments, recognition, the plan. Returns the exit status.
int runCutter(int argc, char** argv);

// The run on an image the caller has opened (and keeps open): recognition
// and the plan, as runCutter does after opening its own. `reads` are the
// identities of the reads a merged image came from (mergeReads), none of
// which is written over. Returns the exit status. The page cuts and
// reports on one opening this way.
class D88Image;
int cutOpenImage(D88Image& image, const std::vector<FileIdentity>& reads = {});

// Leaves the cutter as a fresh process finds it, for a caller that runs it
// many times in one process (the page, a fuzz target): the transfer buffer
// all zero, as at program start, and no image open. A run itself never
// clears the buffer.
void startFreshRun();

#endif  // VORINDAL_CUTTER_CUTTER_H
