// Where the fuzz targets put each input: one file per process, in a scratch
// directory of its own, so that parallel fuzzing jobs never share one.
#ifndef VORINDAL_FUZZ_SCRATCH_FILE_H
#define VORINDAL_FUZZ_SCRATCH_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// The scratch directory, made on first use and kept for the process; it is
// removed with its contents when the process exits.
const std::string& scratchDirectory();
// Writes the input to `name` inside the scratch directory; returns its path.
std::string writeInput(const char* name, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing

#endif  // VORINDAL_FUZZ_SCRATCH_FILE_H
