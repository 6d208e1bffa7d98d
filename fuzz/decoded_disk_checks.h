// What every decoder promises of the disk it gives, whether it succeeds or
// stops at damage, checked the same way by each per-format target: a
// failure said as a problem in printable ASCII, tracks that the door can
// place (at any cylinder a byte can name) holding sectors at distinct
// places, records of known statuses and densities, data within the bounds
// of a sector and of the spool. Each broken promise aborts, for libFuzzer.
#ifndef VORINDAL_FUZZ_DECODED_DISK_CHECKS_H
#define VORINDAL_FUZZ_DECODED_DISK_CHECKS_H

#include <string>

#include "decoded_disk.h"

namespace fuzzing {

// `decoded` and `problem` as the decoder returned them; `disk` is placed
// as the door places it before it is checked.
void checkDecodedDisk(bool decoded, const std::string& problem, DecodedDisk& disk);

}  // namespace fuzzing

#endif  // VORINDAL_FUZZ_DECODED_DISK_CHECKS_H
