// The disks every writer of another image format is checked on.
#ifndef VORINDAL_TESTING_FORMAT_TEST_DISKS_H
#define VORINDAL_TESTING_FORMAT_TEST_DISKS_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "decoded_disk.h"

namespace fixture {

// The tool disk with read errors a dump records, each of a kind the bits
// can carry: a missing sector (35/1), data CRC errors (24/3, 34/4), an ID
// CRC error (26/2), an ID without data (2/5).
DiskBuilder readErrorsDisk();
// The tool disk with deleted-data marks on 23/2, 0/3 and 35/5.
DiskBuilder deletedMarksDisk();

// The disks every format is checked on (sampleDisks(): "sample", "damaged",
// "marked"), and for the formats that hold bits, "read errors" and
// "deleted marks" as well.
std::vector<std::pair<std::string, DiskBuilder>> formatTestDisks();

// One way a container is broken: a change to a good file, and how the
// problem the decoder gives must begin.
struct BrokenContainer {
  const char* what;
  std::function<void(Bytes&)> change;
  const char* problem;
};

// A format's decoder, as the table of formats holds it.
using FormatDecoder = std::function<bool(const std::uint8_t*, std::size_t, DecodedDisk&, std::string&)>;

// Every case in which `decode` of the changed `good` file succeeded or gave
// another problem, one line each; empty when each failed as it should.
std::string brokenContainerMisses(const FormatDecoder& decode, const Bytes& good,
                                  const std::vector<BrokenContainer>& cases);

// Sets the 32-bit little-endian field at `at` (within `bytes`), for the
// broken-container tables.
void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value);

// `decode` of `file`; throws std::runtime_error with the decoder's problem
// when it fails, so a test cannot go on with an empty disk.
DecodedDisk decodedOrThrow(const FormatDecoder& decode, const Bytes& file);

// The lengths, among every one up to `denseUpTo` and every `step`-th after,
// at which `decode` of `good` cut there succeeded, or empty: a file cut
// short of its last byte must fail.
std::string cutsThatDecode(const FormatDecoder& decode, const Bytes& good, std::size_t denseUpTo, std::size_t step);

}  // namespace fixture

#endif  // VORINDAL_TESTING_FORMAT_TEST_DISKS_H
