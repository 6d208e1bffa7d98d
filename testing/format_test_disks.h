// The disks every writer of another image format is checked on.
#ifndef VORINDAL_TESTING_FORMAT_TEST_DISKS_H
#define VORINDAL_TESTING_FORMAT_TEST_DISKS_H

#include <functional>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "decoded_disk.h"

namespace fixture {

struct NamedDisk {
  std::string what;
  DiskBuilder disk;
};

// The tool disk as dumped ("sample"), with read errors the dump recorded
// ("damaged": a missing sector, data CRC errors, an ID CRC error, an ID
// without data) and with deleted-data marks ("marked"); `tracks` tracks.
std::vector<NamedDisk> formatTestDisks(int tracks = 80);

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
