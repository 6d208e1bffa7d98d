// MAME's floptool (Debian: mame-tools) as a reader nobody here wrote: it
// turns an image into HxC MFM cells, which the project's MFM decoder reads
// back, so a writer, floptool's reader and the decoder check one another.
#ifndef VORINDAL_TESTING_FLOPTOOL_H
#define VORINDAL_TESTING_FLOPTOOL_H

#include <optional>
#include <string>

#include "d88_builder.h"
#include "decoded_disk.h"

namespace fixture {

// Why floptool cannot be run here ("floptool is not installed"), or empty
// when it can.
std::string floptoolMissing();

// The HxC MFM file `floptool flopconvert FORMAT mfm` writes from `image`;
// std::nullopt and throws as readThroughFloptool.
std::optional<Bytes> convertWithFloptool(const std::string& format, const Bytes& image);

// Writes `image` to a scratch file, runs `floptool flopconvert FORMAT mfm`
// on it and decodes the HxC MFM it writes with the project's decoder.
// std::nullopt only when floptool is not installed (floptoolMissing says
// so); throws std::runtime_error, with floptool's output, when it ran and
// failed or wrote nothing, or its output does not decode.
std::optional<DecodedDisk> readThroughFloptool(const std::string& format, const Bytes& image);

// How a reader is expected to have carried each record's status.
enum class StatusesKept {
  kAll,          // 0xA0, 0xB0 and 0xF0 as the builder has them
  kDataCrcOnly,  // only 0xB0 survives, the rest read as sound (MAME's D88 reader)
};

// Every difference between the sectors of `decoded` and the records of
// `disk` (track index t is cylinder t / 2, head t % 2; same sectors in the
// same order, same ID, data, density, deleted mark and status), one line
// each, or empty when there is none. A record with status 0xF0 is expected
// without data. Tracks that hold no records are expected absent or empty.
std::string sectorDifferences(const DecodedDisk& decoded, const DiskBuilder& disk,
                              StatusesKept kept = StatusesKept::kAll);

}  // namespace fixture

#endif  // VORINDAL_TESTING_FLOPTOOL_H
