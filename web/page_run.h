// One run of the page on what a person gave it: the image opened as the
// cutter opens it and cut, then opened as d88info opens it and reported on,
// and what happened told in the page's terms (the kind of outcome, each
// block's outcome and why) from the programs' own rules, so that the page's
// script holds none of them.
#ifndef VORINDAL_WEB_PAGE_RUN_H
#define VORINDAL_WEB_PAGE_RUN_H

#include <cstdio>
#include <string>
#include <vector>

#include "d88_image.h"
#include "disk_map.h"
#include "disk_reads.h"
#include "message_catalog.h"
#include "open_image.h"

// What the page says happened, from the cutter's status and what the
// image is.
enum class PageKind {
  kWhole,          // the disk, every block cut in full
  kDamaged,        // the disk, but some block is not whole (or not written)
  kOtherDisk,      // a disk image, but not the disk the tool cuts
  kNotAnImage,     // no disk image at all
  kCannotRead,     // the image could not be opened or read
  kReadsDisagree,  // several reads that are not reads of one disk
  kNoStreamFiles,  // a folder, but one holding no KryoFlux stream files
};
const char* pageKindName(PageKind kind);

// The rule: `status` is the cutter's; `opened` whether the input could be
// read; `recognised` whether a disk carries the signature; `diskImage`
// whether the input is a disk image at all; `disagree` whether several
// reads were refused as reads of different disks; `folderWithoutStreams`
// whether the input is one folder that is no stream set (the only image a
// folder can be), which the cutter cannot open; `notAnImage` whether one
// of several reads is no disk image at all.
PageKind pageKind(int status, bool opened, bool recognised, bool diskImage, bool disagree, bool folderWithoutStreams,
                  bool notAnImage = false);

class PageRun {
 public:
  // Opens the input for the run: one image, or several reads of one disk,
  // merged as the cutter merges them. False when it cannot be read or the
  // reads are not of one disk; cut() and report() then run the programs as
  // a command line would, so that they say so in their own words. One image
  // is opened as the cutter opens it, only the tracks the cut reads decoded
  // (the rest when report() asks), so that the files can be shown long
  // before the report on a flux image is made.
  bool open(const std::vector<std::string>& paths);
  // Whether the open input is a disk image (of any disk): what the page asks
  // before it tries to unpack a file as an archive. False when not open.
  bool isDiskImage();
  // The cutter on the input, into the current directory; then the result as
  // one JSON object: {"status", "kind", "disk_name" (of the disk checked,
  // null without one, "" for one without a name of its own: a converter's
  // words are none), "check" (d88info's check object, or null),
  // "other_formats" (the names of the formats read besides D88),
  // "read_errors_ja" (the check's read-error words, each in Japanese)}.
  std::string cut();
  // d88info's text report on the same input, to out (or, when it could not
  // be read, as d88info says so, to standard error), in `language` (UTF-8),
  // a disk's converter name said as where it was read from; returns
  // d88info's status. `checkStart` gets the offset in out at which the
  // block-by-block check begins (0 when nothing was written to out). The
  // input is opened again first as d88info opens it, every track decoded,
  // unless it already was.
  int report(std::FILE* out, long& checkStart, Language language = Language::kEnglish);
  // The map of the disk the last report checked (diskMapJson), its lines
  // taken from `report`, the bytes that report wrote to out; null when it
  // checked none.
  std::string map(const std::string& report) const;
  void close();
  // Tracks of the open input decoded so far, where they are decoded when
  // asked (a flux image opened for the cut); 0 for an input read as it is
  // or decoded whole as it opened.
  int tracksDecodedWhenAsked() const;

 private:
  // The merge as the cutter or as d88info makes it (`forReport`).
  void merge(bool forReport);
  bool several() const { return paths_.size() > 1; }
  // The input is one folder, and no stream set: nothing in it is read.
  bool folderWithoutStreams() const;

  // The reads merged (one read: its image as opened), and what the report
  // says they are.
  MergedReads reads_;
  ImageRecognition recognition_;
  DiskMap map_;
  std::vector<std::string> paths_;
  bool opened_ = false;
  bool openedForReport_ = false;  // as d88info opens it: every track decoded
  bool disagree_ = false;
  bool notAnImage_ = false;  // of several reads, one is no disk image
};

#endif  // VORINDAL_WEB_PAGE_RUN_H
