// The one door through which the programs open an image: a D88 file is
// opened as it is; a file in another format is decoded into D88 bytes in
// memory and the reader is opened on those. Callers then use the D88Image
// as they always have.
#ifndef VORINDAL_IMAGE_FORMATS_OPEN_IMAGE_H
#define VORINDAL_IMAGE_FORMATS_OPEN_IMAGE_H

#include <string>

#include "d88_image.h"
#include "decoded_disk.h"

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
};

// Opens `path` (nullptr closes; "-" is standard input, so a file called "-"
// is named "./-") into `image`. False when the file cannot be opened or
// read, as D88Image::open. `recognition` may be nullptr.
bool openImage(D88Image& image, const char* path, ImageRecognition* recognition);

#endif  // VORINDAL_IMAGE_FORMATS_OPEN_IMAGE_H
