// Writing one output file so that nobody ever sees half of it and nothing
// at its name is written through: the bytes go to a new temporary file in
// the same directory, which then replaces the name. Any program that writes
// outputs next to an image it reads calls writeOutputFile.
#ifndef VORINDAL_OUTPUT_FILES_REPLACE_FILE_H
#define VORINDAL_OUTPUT_FILES_REPLACE_FILE_H

#include <cstddef>
#include <cstdint>

#include "exclusive_create.h"
#include "file_identity.h"

enum class OutputResult {
  kWritten,
  kIsDirectory,   // a directory has the name: left alone, nothing created
  kIsImage,       // the name is the image being read (or a link to it): left alone
  kIsDevice,      // a device or a socket has the name, or a link leads to one, to
                  // a pipe or to the file standard output or error goes to
                  // (/dev/stdout): left alone, nothing created
  kCannotCreate,  // no temporary file could be made (a directory that is not writable, say)
  kCannotWrite,   // writing, closing or renaming the temporary file failed
};

// The whole rule for one output name: one look at the name (a link is not
// followed, but looked through); a directory, a device, a socket, a link
// to one of those, to a pipe or to the file standard output or error goes
// to, or the image itself (`image`, from
// D88Image::identity(); unknown for a pipe, whose image cannot be
// recognised) is left alone; anything else (nothing, a file, a FIFO, a link
// to a file, a directory or nothing) is replaced by replaceWithNewFile, a
// regular file keeping its permission bits (kPermissionBits, never
// set-user-ID, set-group-ID or sticky).
OutputResult writeOutputFile(const char* name, const std::uint8_t* bytes, std::size_t length,
                             const FileIdentity& image);

// Replaces whatever has the name `name` in the current directory (a file, a
// link of either kind, a FIFO, a device) with a new regular file holding
// the bytes, whose permission bits are `permissions` & kPermissionBits (a
// replaced file's, or kNoPermissionsToKeep for what fopen gives a new name). On any failure
// the temporary file is removed and whatever had the name is left exactly
// as it was; a directory at the name cannot be replaced, and makes the
// rename fail (kCannotWrite).
//
// While the temporary file exists the termination signals are held (see
// termination_signals.h), so that one that comes then ends the process
// after the name is in order, with no temporary file left; and SIGXFSZ is
// ignored from the first call on (if the program has not done so already),
// so that a file-size limit is a write failure. Only a kill that cannot be held (SIGKILL) can leave one
// ".NAME.tmp-PID-N" file behind.
OutputResult replaceWithNewFile(const char* name, const std::uint8_t* bytes, std::size_t length,
                                int permissions = kNoPermissionsToKeep);

// While an OutputBatch exists, the hold taken at the first temporary file's
// creation lasts until the batch ends instead of ending at each rename: a
// program that writes several names in a row then pays for one hold, and a
// signal that comes meanwhile ends it once the last of them is in order.
// A batch made inside another joins it.
class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

 private:
  friend class SignalHold;  // replace_file.cpp: the hold one replacement takes
  OutputBatch* outer_;      // the batch open when this one began, if any
  bool holding_ = false;    // the termination signals are held until this batch ends
};

#endif  // VORINDAL_OUTPUT_FILES_REPLACE_FILE_H
