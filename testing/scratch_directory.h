// Fresh directories for tests and fuzz targets, made through std::filesystem
// so that every platform gets them the same way.
#ifndef VORINDAL_TESTING_SCRATCH_DIRECTORY_H
#define VORINDAL_TESTING_SCRATCH_DIRECTORY_H

#include <string>

namespace fixture {

// Creates a new, empty directory under the system's temporary directory,
// named `prefix` and a random suffix, and returns its path. Never returns a
// directory that existed before; throws std::runtime_error if none can be
// made.
std::string makeScratchDirectory(const std::string& prefix);

// Whether `directory` (which must exist and be writable) tells "a" from "A",
// found by creating a probe file there and removing it again. Throws
// std::runtime_error if the probe cannot be made.
bool fileNamesAreCaseSensitive(const std::string& directory);

}  // namespace fixture

#endif  // VORINDAL_TESTING_SCRATCH_DIRECTORY_H
