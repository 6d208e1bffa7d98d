// The table of image formats: one row per format, D88 among them. Each row
// says how sure it is that a file is its own (a score; 0 is "not mine"),
// the best score wins, and ties go to the earlier row. Only the winner
// decodes the file; what that gives (a disk, a disk cut short by damage,
// nothing, or a failure to read) is the door's to act on (open_image.h).
// The programs' help texts list the formats from this table.
#ifndef VORINDAL_IMAGE_FORMATS_IMAGE_FORMAT_H
#define VORINDAL_IMAGE_FORMATS_IMAGE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoded_disk.h"
#include "track_listing.h"

class D88Image;

// How many leading bytes a claim is shown; fewer when the file is shorter.
constexpr std::size_t kClaimPrefixSize = 512;

// How sure a claim is: a signature, a file's shape (header fields that fit
// its size), its size alone. A D88 whose chain of disks ends exactly at the
// end of the file beats them all; one that only makes sense as a D88 cut
// short, or as a D88 of another disk, beats none of them.
constexpr int kExactD88Score = 100;
constexpr int kSignatureScore = 80;
constexpr int kShapeScore = 50;
constexpr int kSizeScore = 10;
constexpr int kDamagedD88Score = 5;

// Reads up to `length` bytes of a file from `offset` into `into`: fewer
// only at its end or where a read fails. May be called from several
// threads at once.
using FileReadAt = std::function<std::size_t(std::uint64_t offset, std::uint8_t* into, std::size_t length)>;

struct ImageFormat {
  const char* name;  // as d88info names the format a file claims to be
  // Whether the file, whose first bytes are `prefix` and whose length is
  // `fileSize`, carries this format's signature. nullptr for D88, which
  // answers through `identify`.
  bool (*claims)(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
  // Decodes the whole file into `disk`, each track at the physical place
  // the file gives it (placeDecodedTracks puts them on the disk). False
  // with `problem` saying, in plain ASCII, what is wrong; `disk` then holds
  // every track decoded before the damage, and the records of the damaged
  // track up to the broken one. Never reads outside [bytes, bytes + size),
  // never allocates more than the file's content can justify; out of
  // memory it throws std::bad_alloc. nullptr for D88, which the reader
  // reads as it is.
  bool (*decode)(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
  // The score of a claim.
  int score = kSignatureScore;
  // As the help texts and the README list the format; nullptr: `name`.
  const char* listedAs = nullptr;
  // For a format told by the D88 reader's scan of the input rather than by
  // its first bytes: the score of its claim, 0 for none.
  int (*identify)(D88Image& image) = nullptr;
  // For a format whose tracks can be decoded one at a time: lists them from
  // the file's headers without decoding any. False with `problem` where
  // `decode` would not decode the whole file (the door then has it do
  // so). nullptr: only the whole file is decoded.
  bool (*listTracks)(const std::uint8_t* bytes, std::size_t size, TrackListing& listing,
                     std::string& problem) = nullptr;
  // The same for a file that need not be read whole first: `read` reads its
  // headers now and each track's bytes when the track is first decoded
  // (FileReadAt). nullptr: the file is held whole for listTracks.
  bool (*listTracksAsAsked)(const FileReadAt& read, std::size_t size, TrackListing& listing,
                            std::string& problem) = nullptr;
};

// The D88 row's answer: kExactD88Score for a chain of disks that ends at
// the end of the input, kDamagedD88Score for disk headers that make sense
// as a D88 all the same (D88Image::headerMakesSense), 0 otherwise.
int identifyD88(D88Image& image);

bool claimsImd(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeImd(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsTeledisk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeTeledisk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsCpcDsk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeCpcDsk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsHfe(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeHfe(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool listHfe(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem);
bool claimsHxcMfm(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeHxcMfm(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool listHxcMfm(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem);
bool claimsScp(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeScp(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool listScp(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem);
// listScp from the file's first `size` bytes as `read` reads them: the
// headers now, each track's flux into memory of its own when the track is
// decoded, so that a file changed since gives each track whole as it was
// read (one that can no longer be read is decoded without sectors).
bool listScpAsAsked(const FileReadAt& read, std::size_t size, TrackListing& listing, std::string& problem);
// decodeScp with the phase-locked loop following `settings`, for reading a
// track again another way; only track `onlyTrack` (2 x cylinder + head)
// when it is not -1.
bool decodeScpWithPll(const std::uint8_t* bytes, std::size_t size, const FluxPllSettings& settings, DecodedDisk& disk,
                      std::string& problem, int onlyTrack = -1);
bool claimsDmk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeDmk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsRaw2d(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeRaw2d(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);

// In the order the help texts list them.
constexpr ImageFormat kImageFormats[] = {
    {"D88", nullptr, nullptr, kExactD88Score, "D88", identifyD88},
    {"IMD", claimsImd, decodeImd},
    {"Teledisk", claimsTeledisk, decodeTeledisk},
    {"CPC DSK", claimsCpcDsk, decodeCpcDsk},
    {"DMK", claimsDmk, decodeDmk, kShapeScore},
    {"HFE", claimsHfe, decodeHfe, kSignatureScore, nullptr, nullptr, listHfe},
    {"HxC MFM", claimsHxcMfm, decodeHxcMfm, kSignatureScore, nullptr, nullptr, listHxcMfm},
    {"SCP", claimsScp, decodeScp, kSignatureScore, "SuperCard Pro", nullptr, listScp, listScpAsAsked},
    {"raw 2D", claimsRaw2d, decodeRaw2d, kSizeScore},
};

// The formats other than D88, by the names they are listed under, in the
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

#endif  // VORINDAL_IMAGE_FORMATS_IMAGE_FORMAT_H
