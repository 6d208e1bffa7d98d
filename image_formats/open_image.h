// The one door through which the programs open an image: a D88 file is
// opened as it is; a file in another format is decoded into D88 bytes in
// memory and the reader is opened on those. Callers then use the D88Image
// as they always have.
//
// Which it is goes by content alone, never by the name: a file whose chain
// of D88 disk sizes ends exactly at its end is a D88, whatever its first
// bytes. Otherwise the formats of kImageFormats are asked in turn whether
// they claim the file's first bytes; the first that does decodes the whole
// input, and its tracks are placed by placeDecodedTracks. A decoder that
// meets damage after decoding a sector gives the disk as far as it read it
// (the damage said in a note). A file no format claims, or one whose
// claimed format yields no sector, is read as a D88, as every file was
// before other formats were known.
#ifndef VORINDAL_IMAGE_FORMATS_OPEN_IMAGE_H
#define VORINDAL_IMAGE_FORMATS_OPEN_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "d88_image.h"
#include "decoded_disk.h"
#include "image_format.h"

struct ImageRecognition {
  enum class Kind {
    kD88,      // read as a D88 file (also anything no other format claims)
    kDecoded,  // decoded from another format; `disk` describes it
    kBroken,   // carries another format's signature but fails its parse;
               // read as a D88 all the same
  };
  Kind kind = Kind::kD88;
  std::string format = "D88";  // what d88info's format line says
  std::string claimed;         // kBroken: the format whose signature it carries
  std::string problem;         // kBroken: what is wrong with it
  DecodedDisk disk;            // kDecoded: tracks' notes and the like (sector data cleared)
  // Length of the input itself as the reader saw it (a file, a device or a
  // spool), which for a decoded disk is not that of its D88 layout.
  std::uint64_t inputSize = 0;
};

// Opens `path` (nullptr closes; "-" is standard input, so a file called "-"
// is named "./-") into `image`. False when the file cannot be opened or
// read, as D88Image::open. `recognition` may be nullptr.
bool openImage(D88Image& image, const char* path, ImageRecognition* recognition);

// The door's rule applied to an input just opened in `image` (from a path,
// standard input or memory), trying `formats` in order: on a decoded disk,
// `image` is reopened on its D88 layout. False only when that reopening
// fails (no input is then held). `recognition` may be nullptr. openImage
// calls it with kImageFormats; tests and the fuzz target call it directly.
bool recogniseOpenImage(D88Image& image, ImageRecognition* recognition, const ImageFormat* formats,
                        std::size_t formatCount);

#endif  // VORINDAL_IMAGE_FORMATS_OPEN_IMAGE_H
