// The table of image formats: one row per format, D88 among them. Each row
// says how sure it is that a file (or, for a format of several files, a
// directory) is its own (a score; 0 is "not mine"), the best score wins,
// and ties go to the earlier row. Only the winner
// decodes the file; what that gives (a disk, a disk cut short by damage,
// nothing, or a failure to read) is the door's to act on (open_image.h).
// The programs' help texts list the formats from this table, the
// per-format fuzz target takes its decoder from it, and its test
// (format_registry_test.cpp) fails for a row without its fuzz target's
// line in fuzz/formats.txt, its sample in vorindal-sample, a cross-format
// test table that holds it, or its name in the README and man pages.
#ifndef VORINDAL_FORMATS_DOOR_IMAGE_FORMAT_H
#define VORINDAL_FORMATS_DOOR_IMAGE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoded_disk.h"
#include "readers.h"
#include "track_listing.h"

class D88Image;

struct ImageFormat {
  const char* name;  // as d88info names the format a file claims to be
  // What the file, whose first bytes are `prefix` and whose length is
  // `fileSize`, shows of this format (kNoClaim: nothing). nullptr for
  // D88, which answers through `identify`.
  ClaimEvidence (*claims)(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
  // Decodes the whole file into `disk`, each track at the physical place
  // the file gives it (placeDecodedTracks puts them on the disk). False
  // with `problem` saying, in plain ASCII, what is wrong; `disk` then holds
  // every track decoded before the damage, and the records of the damaged
  // track up to the broken one. Never reads outside [bytes, bytes + size),
  // never allocates more than the file's content can justify; out of
  // memory it throws std::bad_alloc. nullptr for D88, which the reader
  // reads as it is.
  bool (*decode)(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
  // As the help texts and the README list the format; nullptr: `name`.
  const char* listedAs = nullptr;
  // For a format told by the D88 reader's scan of the input rather than by
  // its first bytes: what the scan shows of it.
  ClaimEvidence (*identify)(D88Image& image) = nullptr;
  // For a format whose tracks can be decoded one at a time: lists them from
  // the file's headers without decoding any. False with `problem` where
  // `decode` would not decode the whole file (the door then has it do
  // so). nullptr: only the whole file is decoded.
  bool (*listTracks)(const std::uint8_t* bytes, std::size_t size, TrackListing& listing,
                     std::string& problem) = nullptr;
  // What stands behind the row, each checked by the table's own test
  // (format_registry_test.cpp): the fuzz target that drives this reader
  // (fuzz_format_NAME over seeds/format-NAME, or D88's d88_image), and the
  // longest input it is run with (libFuzzer's -max_len, fuzz/formats.txt);
  // the name the sample generator writes the format under (vorindal-sample
  // --format NAME).
  const char* fuzzTarget = nullptr;
  std::size_t fuzzInputLimit = 0;
  const char* sampleWriter = nullptr;
  // For a format that is a directory of files rather than a file (its
  // claim, when it is, shows its signature): whether `path` is a directory of its own, and its
  // files listed, none read yet. nullptr: the format is a file's.
  bool (*claimsDirectory)(const char* path) = nullptr;
  bool (*listDirectory)(const char* path, ListedFiles& listed) = nullptr;
  // listTracks for a file that need not be read whole first: `read` reads
  // its headers now and each track's bytes when the track is first decoded
  // (FileReadAt). nullptr: the file is held whole for listTracks.
  bool (*listTracksAsAsked)(const FileReadAt& read, std::size_t size, TrackListing& listing,
                            std::string& problem) = nullptr;
};

// The D88 row's answer: a structure that holds and fits the size for a
// chain of disks that ends at the end of the input; a header that holds
// for a first disk header that is whole by the one rule
// (D88HeaderCheck::whole), so that a D88 cut short or padded beats a
// sector dump of its length but not a signature; a likeness for disk headers that make sense
// as a D88 all the same (D88Image::headerMakesSense); nothing otherwise.
ClaimEvidence identifyD88(D88Image& image);

// In the order the help texts list them.
constexpr ImageFormat kImageFormats[] = {
    {"D88", nullptr, nullptr, "D88", identifyD88, nullptr, "d88_image", 65536, "d88"},
    {"IMD", claimsImd, decodeImd, nullptr, nullptr, nullptr, "imd", 131072, "imd"},
    {"Teledisk", claimsTeledisk, decodeTeledisk, nullptr, nullptr, nullptr, "teledisk", 65536, "td0"},
    {"CPC DSK", claimsCpcDsk, decodeCpcDsk, nullptr, nullptr, nullptr, "cpc_dsk", 393216, "dsk"},
    {"DMK", claimsDmk, decodeDmk, nullptr, nullptr, nullptr, "dmk", 262144, "dmk"},
    {"HFE", claimsHfe, decodeHfe, nullptr, nullptr, listHfe, "hfe", 65536, "hfe"},
    {"HxC MFM", claimsHxcMfm, decodeHxcMfm, nullptr, nullptr, listHxcMfm, "hxc_mfm", 65536, "mfm"},
    {"SCP", claimsScp, decodeScp, "SuperCard Pro", nullptr, listScp, "scp", 98304, "scp", nullptr, nullptr,
     listScpAsAsked},
    {"raw 2D", claimsRaw2d, decodeRaw2d, nullptr, nullptr, nullptr, "raw_2d", 327680, "2d"},
    {"KryoFlux stream set", nullptr, nullptr, "KryoFlux stream files", nullptr, nullptr, "kryoflux", 65536,
     "kryoflux", isKryoFluxStreamSet, listKryoFluxStreamSet},
};

// The formats other than D88 and the stream set (which the help texts name
// as a directory, apart), by the names they are listed under, in the
// table's order.
std::vector<const char*> otherFormatNames();
// The formats other than D88 as a list in words, in the table's order:
// "IMD, Teledisk, ... SuperCard Pro or raw 2D", `beforeLast` written
// between "or " and the last ("a " gives "or a raw 2D").
std::string formatListInWords(const char* beforeLast);
// `text` broken into lines of at most `width` characters at its spaces (a
// longer word stands on a line of its own), each line ended by "\n": how
// the help texts set a paragraph that names the formats.
std::string wrappedParagraph(const std::string& text, std::size_t width);

#endif  // VORINDAL_FORMATS_DOOR_IMAGE_FORMAT_H
