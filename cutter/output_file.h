// Writing one output file so that nobody ever sees half of it and nothing
// at its name is written through: the bytes go to a new temporary file in
// the same directory, which then replaces the name.
#ifndef VORINDAL_CUTTER_OUTPUT_FILE_H
#define VORINDAL_CUTTER_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>

enum class OutputResult {
  kWritten,
  kCannotCreate,  // no temporary file could be made
  kCannotWrite,   // writing, closing or renaming the temporary file failed
};

// Replaces whatever has the name `name` in the current directory (a file, a
// link of either kind, a FIFO, a device) with a new regular file holding
// the bytes. On any failure the temporary file is removed and whatever had
// the name is left exactly as it was; a directory at the name cannot be
// replaced, and makes the rename fail.
OutputResult replaceWithNewFile(const char* name, const std::uint8_t* bytes, std::size_t length);

#endif  // VORINDAL_CUTTER_OUTPUT_FILE_H
