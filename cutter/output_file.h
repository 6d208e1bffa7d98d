// Writing one output file so that nobody ever sees half of it and nothing
// at its name is written through: the bytes go to a new temporary file in
// the same directory, which then replaces the name.
#ifndef VORINDAL_CUTTER_OUTPUT_FILE_H
#define VORINDAL_CUTTER_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>

enum class OutputResult {
  kWritten,
  kCannotCreate,  // no temporary file could be made (or a directory has the name)
  kCannotWrite,   // writing, closing or renaming the temporary file failed
  kIsTheImage,    // the name is the input image itself; left alone
};

// Replaces whatever has the name `name` (a file, a link of either kind, a
// FIFO, a device) with a new regular file holding the bytes; the temporary
// file is made in the name's own directory. On any failure the temporary
// file is removed and whatever had the name is left exactly as it was; a
// directory at the name cannot be replaced, and makes the rename fail.
OutputResult replaceWithNewFile(const char* name, const std::uint8_t* bytes, std::size_t length);

// The image a program reads, which no output of it may replace.
struct InputImage {
  const char* path = nullptr;  // as it was opened; nullptr when it has no name to compare
  bool sizeKnown = false;      // a regular file's size, to rule out most names with one look
  std::uintmax_t size = 0;
};

// Writes an output file by the rules both programs that write files follow:
// a directory at the name gets kCannotCreate; the input image, under this or
// another name or through a link, is never replaced (kIsTheImage); anything
// else is replaced by replaceWithNewFile. Looks at the name once, not
// following a link, when nothing is there.
OutputResult writeOutputFile(const char* name, const InputImage& input, const std::uint8_t* bytes,
                             std::size_t length);

#endif  // VORINDAL_CUTTER_OUTPUT_FILE_H
