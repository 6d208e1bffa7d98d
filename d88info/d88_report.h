// The report d88info prints: what an image holds and what vorindal-cut
// would make of it. Plain ASCII, one fact per line, stable for comparing and
// grepping.
#ifndef VORINDAL_D88INFO_D88_REPORT_H
#define VORINDAL_D88INFO_D88_REPORT_H

#include <cstdint>
#include <cstdio>

#include "d88_image.h"
#include "open_image.h"

// Writes the report of the image open in `image` (any disk may be selected;
// the report leaves the disk it checked selected with the cutter's sector
// range) to out. fileSize is the length of the image as the reader sees it
// (D88Image::fileSize: of a decoded disk, its D88 layout), for checking size
// fields; `recognition` is what the door made of the file (openImage): the
// container, the input's own length, and what the decoder noted.
void writeReport(D88Image& image, const char* path, std::uintmax_t fileSize, const ImageRecognition& recognition,
                 std::FILE* out);

#endif  // VORINDAL_D88INFO_D88_REPORT_H
