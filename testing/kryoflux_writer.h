// KryoFlux stream sets made from cells, written from the stream format's
// public description (blocks Flux1/2/3, Nop1/2/3, Ovl16 and OOB blocks for
// stream info, index, stream end, KFInfo and end of file), sharing nothing
// with the reader.
#ifndef VORINDAL_TESTING_KRYOFLUX_WRITER_H
#define VORINDAL_TESTING_KRYOFLUX_WRITER_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "mfm_track_writer.h"

namespace fixture {

struct StreamSetOptions {
  int revolutions = 3;
  // Each transition moved by up to this many thousandths of a cell, either
  // way, from a fixed sequence; the drive this much slower throughout.
  int jitterPermille = 40;
  int speedOffsetPermille = 10;
  // Whether a KFInfo block names the sample clock; without one the reader
  // takes the device's usual clock, which the writer then uses too.
  bool clockStated = true;
  double sampleClockHz = 24027428.5714285;
  unsigned seed = 7;
  // Called on each track's cells before each revolution is written.
  std::function<void(int revolution, TrackCells& track)> alter;
};

// The files of a stream set of `tracks` ("track00.0.raw" ...), each
// starting a little before the first index and ending a little after the
// last, its index blocks written some blocks after the place they mark.
std::map<std::string, Bytes> streamSet(const std::vector<TrackCells>& tracks, const StreamSetOptions& options);
// The disk's tracks encoded by encodeDisk for 40 cylinders.
std::map<std::string, Bytes> streamSetImage(const DiskBuilder& disk, const StreamSetOptions& options);
// Writes the files into `directory` (which must exist); throws like writeFile.
void writeStreamSet(const std::string& directory, const std::map<std::string, Bytes>& files);

}  // namespace fixture

#endif  // VORINDAL_TESTING_KRYOFLUX_WRITER_H
