/*
 * Runs floptool as a child process and compares the disk that comes back with the one a builder
 * described. readThroughFloptool hands the image to convertWithFloptool, which passes it through
 * files in a scratch directory, and then decodes the returned bytes. A missing tool travels up as
 * std::nullopt while a failed run or undecodable output throws, so a caller can skip on the first
 * and still fail on the others. sectorDifferences starts no process and needs only a decoded disk
 * and a builder.
 */
#include "floptool.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "child_process.h"
#include "image_format.h"
#include "program_run.h"

namespace fixture {

namespace {

constexpr const char* kFloptool = "floptool";

// The path of floptool found in PATH, or empty.
std::string findFloptool() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream directories(path);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    // POSIX reads an empty PATH entry as the current directory; here it is skipped.
    if (directory.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(directory) / kFloptool;
    std::error_code error;
    // With the error_code overload, a directory that cannot be read counts as not holding the tool
    // instead of throwing.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return {};
}

std::string text(const std::string& path) {
  std::error_code error;
  // A log that does not exist reads as empty, so the failure message quoting it can still be
  // built.
  if (!std::filesystem::exists(path, error)) return {};
  const Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string sectorName(int track, const SectorRecord& record) {
  return "track " + std::to_string(track) + " sector " + std::to_string(record.c) + "/" + std::to_string(record.h) +
         "/" + std::to_string(record.r) + "/" + std::to_string(record.n);
}

// Two digits cover the low 8 bits only: 0xB0 gives "0xB0".
std::string hex(unsigned value) {
  const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

}  // namespace

std::string floptoolMissing() {
#ifdef _WIN32
  return "floptool is not run by Windows builds";
#else
  return findFloptool().empty() ? "floptool is not installed (Debian: mame-tools)" : std::string();
#endif
}

std::optional<Bytes> convertWithFloptool(const std::string& format, const Bytes& image) {
  if (!floptoolMissing().empty()) return std::nullopt;
  const ScratchDir scratch;
  const std::string in = scratch.file("in." + format);
  const std::string out = scratch.file("out.mfm");
  const std::string log = scratch.file("floptool.log");
  writeFile(in, image);
  const int status =
      runChildProcess(findFloptool(), {kFloptool, "flopconvert", format, "mfm", in, out}, scratch.path(), log, "", {});
  std::error_code error;
  // A zero exit status is not enough: the output must also exist and hold at least one byte.
  // file_size comes last because it is only meaningful once the file is known to exist.
  if (status != 0 || !std::filesystem::is_regular_file(out, error) || std::filesystem::file_size(out, error) == 0) {
    throw std::runtime_error("floptool flopconvert " + format + " mfm: status " + std::to_string(status) +
                             ", no HxC MFM written; it said: " + text(log));
  }
  return readFile(out);
}

std::optional<DecodedDisk> readThroughFloptool(const std::string& format, const Bytes& image) {
  const std::optional<Bytes> converted = convertWithFloptool(format, image);
  if (!converted) return std::nullopt;
  const Bytes& mfm = *converted;
  DecodedDisk disk;
  std::string problem;
  if (!decodeHxcMfm(mfm.data(), mfm.size(), disk, problem)) {
    throw std::runtime_error("floptool's HxC MFM does not decode: " + problem);
  }
  return disk;
}

std::string sectorDifferences(const DecodedDisk& decoded, const DiskBuilder& disk, StatusesKept kept) {
  std::string differences;
  auto differ = [&differences](const std::string& line) { differences += line + "\n"; };
  std::map<int, const DecodedTrack*> byIndex;
  for (const auto& track : decoded.tracks) {
    // The builder's track index, so both sides share one key: cylinder 17, head 1 is 35.
    const int index = track.cylinder * 2 + track.head;
    // A repeated track is reported, and the later copy is the one compared below.
    if (byIndex.count(index) != 0) differ("track " + std::to_string(index) + " decoded twice");
    byIndex[index] = &track;
  }
  for (const auto& [index, records] : disk.tracks()) {
    const auto found = byIndex.find(index);
    // An absent track counts as 0 sectors and so matches an empty record list; `found` is then not
    // dereferenced, as the loop over the records has nothing to visit.
    const std::size_t have = found == byIndex.end() ? 0 : found->second->sectors.size();
    if (have != records.size()) {
      differ("track " + std::to_string(index) + ": " + std::to_string(have) + " sectors decoded, " +
             std::to_string(records.size()) + " built");
      // Sectors are paired by position, so unequal counts would misalign them or index past the
      // end.
      continue;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      const SectorRecord& record = records[i];
      const DecodedSector& sector = found->second->sectors[i];
      const std::string name = sectorName(index, record);
      if (sector.c != record.c || sector.h != record.h || sector.r != record.r || sector.n != record.n) {
        differ(name + ": decoded as " + std::to_string(sector.c) + "/" + std::to_string(sector.h) + "/" +
               std::to_string(sector.r) + "/" + std::to_string(sector.n));
      }
      std::uint8_t status = record.status;
      // This also turns 0xF0 into 0x00, so under kDataCrcOnly such a record is expected with its
      // own data, not without.
      if (kept == StatusesKept::kDataCrcOnly && status != 0xB0) status = 0x00;
      if (sector.status != status) differ(name + ": status " + hex(sector.status) + ", built " + hex(status));
      if (sector.deleted != record.deleted) {
        differ(name + ": deleted mark " + hex(sector.deleted) + ", built " + hex(record.deleted));
      }
      if (sector.density != record.density) {
        differ(name + ": density " + hex(sector.density) + ", built " + hex(record.density));
      }
      const Bytes expected = status == 0xF0 ? Bytes{} : record.data;
      if (sector.data != expected) {
        differ(name + ": " + std::to_string(sector.data.size()) + " data bytes differ from the " +
               std::to_string(expected.size()) + " built");
      }
    }
  }
  // The other direction: decoded tracks that the builder has no entry for, which the loop above
  // cannot see.
  for (const auto& [index, track] : byIndex) {
    if (disk.tracks().count(index) == 0 && !track->sectors.empty()) {
      differ("track " + std::to_string(index) + ": " + std::to_string(track->sectors.size()) +
             " sectors decoded, none built");
    }
  }
  return differences;
}

}  // namespace fixture
