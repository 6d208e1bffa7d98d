// A picture of the disk the report checks, as cells: every sector of its
// tracks in track order, and every sector a block needs that is not there,
// each with what became of it (read cleanly, recovered and how, read
// error, short, missing), the read it came from when several were merged,
// the block of the plan it belongs to and the report's lines about it.
//
// The map is gathered as the text report is written, by a sink that passes
// every call on to the text form and notes where in its output each
// track's lines and the check's lie; the cells' lines are then taken from
// that output as written, so that they are the report's own words in
// whatever language it speaks.
#ifndef VORINDAL_D88INFO_DISK_MAP_H
#define VORINDAL_D88INFO_DISK_MAP_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "disk_reads.h"
#include "report_facts.h"

enum class MapOutcome {
  kClean,       // read cleanly
  kPll,         // recovered: the track read again with another setting of the loop
  kMajority,    // recovered: the byte-wise majority of its copies
  kRecombined,  // recovered: its copies' differing bits recombined
  kReadError,   // its data is what the drive returned (or its copies' majority)
  kShort,       // fewer data bytes than a block needs of it, or the file ends inside them
  kMissing,     // a block needs it, and the image does not hold it
};
// "clean", "pll", "majority", "recombined", "read-error", "short", "missing".
const char* mapOutcomeName(MapOutcome outcome);

// Offsets [from, to) in the text report's output.
struct TextRange {
  long from = 0, to = 0;
};

struct MapCell {
  int track = 0;
  int place = -1;  // its index in the track's records; -1 for a missing one
  int c = 0, h = 0, r = 0, n = 0;
  MapOutcome outcome = MapOutcome::kClean;
  // Where it lies across its track, in bytes from the track's start, and
  // how many it takes: each sector its size code's length (a missing one
  // after the track's records), so that a track is drawn as long as it is.
  std::uint32_t x = 0, size = 0;
  bool sourced = false;  // it came from a merge, which says how
  SectorSource source;
  int block = -1;  // its block's index in the plan, or -1
};

struct MapTrack {
  int track = 0;
  int sectors = 0;  // records the walk found
  int shown = 0;    // of them, cells in the map (the first ones)
  TextRange text;   // its lines in the report
};

struct DiskMap {
  bool anyDisk = false;  // false: nothing to draw
  int disk = 0;          // the disk checked
  bool severalReads = false;
  std::vector<MapTrack> tracks;
  std::vector<MapCell> cells;
  TextRange check;  // the check's lines in the report
};

// Passes every call on to `text` (a text report writing to `out`) and
// gathers the map of the disk the check is of.
class DiskMapSink : public ReportSink {
 public:
  DiskMapSink(ReportSink& text, std::FILE* out) : text_(text), out_(out) {}
  void image(const ImageFacts& facts) override;
  void disk(const DiskFacts& facts) override;
  void track(const TrackFacts& facts) override;
  void diskEnd(const std::vector<std::string>& warnings) override;
  void check(const CheckFacts& facts) override;
  // The map, once the check has been handed over.
  const DiskMap& map() const { return map_; }

 private:
  long at() const;

  ReportSink& text_;
  std::FILE* out_;
  ImageFacts facts_{};
  // Each disk's tracks and cells, until the check says which is mapped.
  std::vector<DiskMap> disks_;
  DiskMap map_;
};

// The map as one JSON object, for the page to draw:
//   {"disk", "several_reads", "blocks": [names in plan order],
//    "tracks": [{"track", "row", "side", "sectors", "shown"}],
//    "cells": [{"track", "row", "side", "place", "c", "h", "r", "n",
//               "outcome", "x", "size", "read", "revolution", "method",
//               "block", "lines"}]}
// (null when there is no disk). row and side are where a track is drawn:
// cylinder by cylinder, the two sides side by side. read, revolution and
// method are those of a sector from a merge (read only with several reads;
// revolution 1-based), else null; block is the plan's index or -1. lines
// are the report's lines about the cell, taken from `report` (the bytes
// the text sink wrote): its track's first line, the track's lines that name
// its ID, and the check's lines that name it on its track.
std::string diskMapJson(const DiskMap& map, const std::string& report);

#endif  // VORINDAL_D88INFO_DISK_MAP_H
