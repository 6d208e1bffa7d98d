// The one door through which the programs open an image: the input is read
// once (image_input.h), every row of kImageFormats is asked how sure it is
// that the input is its own, and the best claim wins. A D88 is then read as
// it is; a file in another format is decoded and the reader is opened on
// the D88 layout of its disk. Callers then use the D88Image as they always
// have. Which format it is goes by content alone, never by the name.
//
// An archive (zip, gzip, 7z, LZH: archive_members.h) is unpacked once and
// its members taken as the images it holds. One image (a file, or the
// trackNN.S.raw files of one folder: a KryoFlux stream set) is that image;
// several are laid out one after another as one D88 file of several disks,
// in archive order, each member's disks as the door reads that member
// alone, so that the disk the cutter cuts is found as in any file of
// several disks. A member that is no disk image is left out (a note says
// so). An archive that cannot be unpacked, or that this build cannot read,
// cannot be read.
//
// What the door tells apart, and what becomes of each:
// - not a format's at all: read as a D88 all the same (kNone), so that the
//   cutter finds no disk in it and d88info says it is no disk image;
// - a format's, decoded (kDecoded, or kD88 for a D88), its tracks placed
//   by placeDecodedTracks;
// - a format's but broken: decoded as far as the damage (kDecoded with a
//   problem, said in a note) when that gave a sector, or else read as a
//   D88 (kBroken);
// - could not be read (the file, memory, a layout too large): openImage
//   fails and says why.
#ifndef VORINDAL_FORMATS_DOOR_OPEN_IMAGE_H
#define VORINDAL_FORMATS_DOOR_OPEN_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d88_image.h"
#include "decoded_disk.h"
#include "image_format.h"
#include "image_input.h"
#include "track_listing.h"

// A flux image's bytes kept after it was decoded whole, with its tracks
// listed from them, so that a track read again with another setting of the
// loop is read from exactly the bytes first read, whatever the input was (a
// pipe, a FIFO, a file changed since).
struct HeldFlux {
  ImageInput input;      // the bytes, when they were the input itself
  TrackListing listing;  // each track with its decodeWith (an image of several files: holding what was read)
};

// The empty disk of a recognition that decoded none: one for all of them,
// so that making a recognition allocates nothing.
const std::shared_ptr<const DecodedDisk>& noDecodedDisk();

struct ImageRecognition {
  enum class Kind {
    kD88,      // read as a D88 file: it is one, whole or cut short
    kDecoded,  // decoded from another format; `disk` describes it
    kBroken,   // carries another format's signature but yields no sector;
               // read as a D88 all the same
    kNone,     // no format's: no D88 chain, no signature; read as a D88
               // all the same, and `format` is empty
  };
  Kind kind = Kind::kD88;
  std::string format = "D88";  // what d88info's format line says
  std::string winner;          // the name of the row whose claim won; empty for kNone
  std::string claimed;         // kBroken: the format whose signature it carries
  // kBroken: what is wrong with it; kDecoded: what stopped the decoder,
  // when it stopped at damage and the disk holds the tracks before it.
  std::string problem;
  // kDecoded, decoded whole: the disk, which the image reads (the one
  // copy); decoded when asked: the disk's name and reader, no track (the
  // image holds the tracks); an empty disk otherwise. Never nullptr.
  std::shared_ptr<const DecodedDisk> disk = noDecodedDisk();
  // What the door says of the input beside the disk's own notes (an
  // archive's members), said before them.
  std::vector<std::string> notes;
  // Length of the input itself as the reader saw it (a file, a device or a
  // spool), which for a decoded disk is not that of its D88 layout.
  std::uint64_t inputSize = 0;
  // kDecoded flux, decoded whole: the bytes it was decoded from.
  std::shared_ptr<const HeldFlux> flux;
  // When the door fails: why the input could not be read, in plain ASCII;
  // empty when errno says it (the file could not be opened or read).
  std::string failure;
  // An image unpacked from an archive: which ("zip", "gzip", "7z", "LZH"),
  // and for each disk of the image, the member it came from (its path in
  // the archive; empty for a gzip that keeps no name, or a stream set at
  // the archive's top). Empty for an input that is no archive.
  std::string archive;
  std::vector<std::string> diskMembers;
};

// When a decoded disk's tracks are decoded: all of them when the input is
// opened (what d88info and d88convert report and write), or each when the
// reader first asks for it (the cutter, which reads a few). Both read every
// track they decode the same way. A disk opened kWhenAsked holds no notes
// in the recognition, no D88 layout and no media byte; a format that cannot
// list its tracks, a file it finds damaged, or one whose track places only
// the whole disk tells (a double step, a track past the table) is decoded
// whole all the same.
enum class TrackDecoding { kEvery, kWhenAsked };

// For a disk decoded from another format in which no track yields a sector
// (an unformatted disk, one of another system's format): "no sector found
// in 160 track sides", counting the track sides the container held (the
// tracks decoded, for the sector formats); else empty, as for a disk with
// no track to count (merged from reads, or an empty sector image).
std::string noSectorFound(const ImageRecognition& recognition);

// Opens `path` (nullptr closes; "-" is standard input, so a file called "-"
// is named "./-") into `image`. False when the input cannot be opened or
// read (errno says why), or cannot be decoded for want of memory or room
// (recognition->failure says why); no input is held then. `recognition`
// may be nullptr.
// With kWhenAsked, `mending` (may be empty) is given each track decoded
// when asked before the reader reads it, and the tracks in `readFirst`
// (D88 track numbers: the ones the caller is about to read) are decoded
// as the disk is opened, together on the cores there are, rather than one
// after another as the reader comes to each.
bool openImage(D88Image& image, const char* path, ImageRecognition* recognition,
               TrackDecoding decoding = TrackDecoding::kEvery, const TrackMending& mending = {},
               const std::vector<int>& readFirst = {});

// The door's rule applied to an input just opened in `image` (from a path,
// standard input or memory), asking `formats`: on a decoded disk, `image` is
// reopened on its D88 layout. False when the input cannot be read as the
// winning format says (out of memory, a layout too large), with
// recognition->failure saying why and no input held. `recognition` may be
// nullptr. openImage calls it with kImageFormats; tests and the fuzz target
// call it directly.
bool recogniseOpenImage(D88Image& image, ImageRecognition* recognition, const ImageFormat* formats,
                        std::size_t formatCount, TrackDecoding decoding = TrackDecoding::kEvery,
                        const TrackMending& mending = {}, const std::vector<int>& readFirst = {});

// Opens `image` on `disk`, its tracks placed (placeDecodedTracks), as the
// one copy of it: the D88 writer's placement decides each track's place,
// and what it leaves out is added to the disk's notes. `held` is then the
// disk the image reads. False with `problem` (and nothing held) when the
// disk does not fit a D88 or memory is short.
bool openOnDisk(D88Image& image, DecodedDisk disk, const FileIdentity& identity,
                std::shared_ptr<const DecodedDisk>& held, std::string& problem);

// recogniseOpenImage for an image of several files (a directory or an
// archive's members, `files` as `format` listed them), `image` standing for
// the file `identity` (none for a directory).
bool recogniseListedFiles(D88Image& image, const ImageFormat& format, const ListedFiles& files,
                          const FileIdentity& identity, ImageRecognition* recognition,
                          TrackDecoding decoding = TrackDecoding::kEvery, const TrackMending& mending = {},
                          const std::vector<int>& readFirst = {});

enum class ListedOpening { kOpened, kPlacesUnknown, kNoMemory };
// Opens `image` on the tracks of `listing`, each decoded when the reader
// first asks for it and given to `mending` (may be empty), the disk named
// `name`. `bytes`, when the listing decodes from them rather than from the
// image's input, are held as long as the tracks are. kPlacesUnknown when
// the tracks' places need the whole disk decoded (nothing changes then).
// The tracks at the places of `readFirst` are decoded first, together.
ListedOpening openOnListedTracks(D88Image& image, TrackListing listing, std::vector<std::uint8_t> bytes,
                                 const std::string& name, const TrackMending& mending,
                                 const std::vector<int>& readFirst = {});

#endif  // VORINDAL_FORMATS_DOOR_OPEN_IMAGE_H
