// What every reader offers the format table (image_format.h), one
// declaration each: how sure it is that a file is its format's (a claim's
// evidence), its decoder of the whole file, and, for a format whose tracks
// can be decoded one at a time, its lister. The table's row names them.
#ifndef VORINDAL_FORMATS_READERS_READERS_H
#define VORINDAL_FORMATS_READERS_READERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "decoded_disk.h"
#include "flux_pll.h"
#include "track_listing.h"

// How many leading bytes a claim is shown; fewer when the file is shorter.
constexpr std::size_t kClaimPrefixSize = 512;

// What a claim found in a file, as floptool's identify reports it: one bit
// per kind of evidence, each outweighing every lighter kind together, and
// a claim scores the sum of what it found. A structure that holds (header
// fields that fit one another and the file) beats a signature of a few
// bytes; a header that holds but does not fit the file (a D88 cut short)
// is less sure than a signature, and surer than a size alone; a loose
// likeness counts only where nothing else claims.
using ClaimEvidence = unsigned;
constexpr ClaimEvidence kNoClaim = 0;
constexpr ClaimEvidence kLikeness = 1;
constexpr ClaimEvidence kSizeFits = 2;
constexpr ClaimEvidence kHeaderHolds = 4;
constexpr ClaimEvidence kSignatureFound = 8;
constexpr ClaimEvidence kStructureHolds = 16;

// Reads up to `length` bytes of a file from `offset` into `into`: fewer
// only at its end or where a read fails. May be called from several
// threads at once.
using FileReadAt = std::function<std::size_t(std::uint64_t offset, std::uint8_t* into, std::size_t length)>;

ClaimEvidence claimsImd(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeImd(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
ClaimEvidence claimsTeledisk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeTeledisk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
ClaimEvidence claimsCpcDsk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeCpcDsk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
ClaimEvidence claimsHfe(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeHfe(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool listHfe(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem);
ClaimEvidence claimsHxcMfm(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeHxcMfm(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
bool listHxcMfm(const std::uint8_t* bytes, std::size_t size, TrackListing& listing, std::string& problem);
ClaimEvidence claimsScp(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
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
ClaimEvidence claimsDmk(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeDmk(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);
// Whether `path` is a directory holding at least one KryoFlux stream file
// (trackNN.S.raw), and that set listed (kryoflux.h).
bool isKryoFluxStreamSet(const char* path);
bool listKryoFluxStreamSet(const char* path, ListedFiles& listed);
ClaimEvidence claimsRaw2d(const std::uint8_t* prefix, std::size_t prefixSize, std::uint64_t fileSize);
bool decodeRaw2d(const std::uint8_t* bytes, std::size_t size, DecodedDisk& disk, std::string& problem);

#endif  // VORINDAL_FORMATS_READERS_READERS_H
