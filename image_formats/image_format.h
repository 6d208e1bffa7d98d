// The image formats other than D88, each in its own file, tried in the
// order of kImageFormats. A format claims a file by its signature (and what
// the first bytes and the size say); only a claimed file is decoded.
#ifndef VORINDAL_IMAGE_FORMATS_IMAGE_FORMAT_H
#define VORINDAL_IMAGE_FORMATS_IMAGE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoded_disk.h"

// How many leading bytes a claim is shown; fewer when the file is shorter.
constexpr std::size_t kClaimPrefixSize = 512;

struct ImageFormat {
  const char* name;  // as d88info names the format a file claims to be
  // Whether the file, whose first bytes are `prefix` and whose length is
  // `fileSize`, carries this format's signature.
  bool (*claims)(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
  // Decodes the whole file into `disk`, each track at the physical place
  // the file gives it (placeDecodedTracks puts them on the disk). False
  // with `problem` saying, in plain ASCII, what is wrong; `disk` then holds
  // every track decoded before the damage, and the records of the damaged
  // track up to the broken one. Never reads outside [bytes, bytes + size),
  // never allocates more than the file's content can justify.
  bool (*decode)(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
};

bool claimsImd(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeImd(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsTeledisk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeTeledisk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsCpcDsk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeCpcDsk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsHfe(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeHfe(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsHxcMfm(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeHxcMfm(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsScp(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeScp(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
// decodeScp with the phase-locked loop started on a cell `cellPermille`
// thousandths longer (negative: shorter) than the one the flux suggests,
// for reading a track again another way (-499 to 999); only track
// `onlyTrack` (2 x cylinder + head) when it is not -1.
bool decodeScpWithPll(const std::uint8_t* bytes, std::size_t size, int cellPermille, DecodedDisk& disk,
                      std::string& problem, int onlyTrack = -1);
bool claimsDmk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeDmk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool claimsRaw2d(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeRaw2d(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);

// Signatures first, then the formats known only by their shape (DMK by its
// header fields against the file size, raw 2D by its size alone).
constexpr ImageFormat kImageFormats[] = {
    {"IMD", claimsImd, decodeImd},
    {"Teledisk", claimsTeledisk, decodeTeledisk},
    {"CPC DSK", claimsCpcDsk, decodeCpcDsk},
    {"HFE", claimsHfe, decodeHfe},
    {"HxC MFM", claimsHxcMfm, decodeHxcMfm},
    {"SCP", claimsScp, decodeScp},
    {"DMK", claimsDmk, decodeDmk},
    {"raw 2D", claimsRaw2d, decodeRaw2d},
};

#endif  // VORINDAL_IMAGE_FORMATS_IMAGE_FORMAT_H
