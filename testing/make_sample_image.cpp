// Writes a sample image of the disk the cutter recognises: a whole 80-track
// disk whose boot sector carries the signature and whose ten blocks hold
// recognisable patterns. No real disk's contents are in it. With --format,
// the same disk in another image format the programs read, to try them on;
// with --damage, a read of it that failed in those sectors, as a drive
// would have read a worn disk, to try merging several reads on.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "d88_builder.h"
#include "exact_stdio.h"
#include "flux_damage.h"
#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "image_writers.h"
#include "kryoflux_writer.h"
#include "mfm_track_writer.h"
#include "sample_disks.h"
#include "scp_writer.h"

namespace {

constexpr int kMaxRevolutions = 16;  // a read of 16 is about 100 MB as SCP
constexpr int kDefaultRevolutions = 3;
// A burst of bad flux covers this many data bytes, starting at a multiple
// of kBurstSlot bytes into the field: seeds that differ modulo the number
// of slots in the smallest sector (the boot track's) put it in slots that never overlap in any
// sector, so two such reads hold every byte between them.
constexpr std::size_t kBurstBytes = 8;
constexpr std::size_t kBurstSlot = 16;

struct Damage {
  int c = 0, h = 0, r = 0;
};

struct Request {
  int revolutions = kDefaultRevolutions;
  bool revolutionsGiven = false;
  std::vector<Damage> damage;
  std::uint32_t seed = 1;
};

// The sample's record of that sector, or null when it has none.
const fixture::SectorRecord* sectorOf(const fixture::DiskBuilder& disk, const Damage& d) {
  const auto track = disk.tracks().find(d.c * 2 + d.h);
  if (d.h > 1 || track == disk.tracks().end()) return nullptr;
  for (const fixture::SectorRecord& record : track->second) {
    if (record.c == d.c && record.h == d.h && record.r == d.r) return &record;
  }
  return nullptr;
}

// Where the burst lies in a sector of `length` bytes, for this seed; each
// sector its own slot, so a read damaged in several is not damaged alike in
// each.
std::size_t burstStart(const Request& request, const Damage& d, std::size_t length) {
  const std::size_t slots = length / kBurstSlot;
  const auto sector = static_cast<std::uint32_t>((d.c * 2 + d.h) * 7 + d.r);
  return (request.seed % slots + sector) % slots * kBurstSlot;
}

// The bad flux of every damaged sector on this track, new noise in each
// revolution (and each seed): the place is the read's, what the head picks
// up there differs every turn.
std::function<void(int, fixture::TrackCells&)> badFlux(const Request& request, const fixture::DiskBuilder& disk) {
  return [request, &disk](int revolution, fixture::TrackCells& track) {
    for (const Damage& d : request.damage) {
      if (d.c != track.cylinder || d.h != track.head) continue;
      const std::size_t length = sectorOf(disk, d)->data.size();
      const std::uint32_t noise = request.seed * 2654435761u ^
                                  static_cast<std::uint32_t>(((d.c * 2 + d.h) * 256 + d.r) * 64 + revolution);
      fixture::readAsBadFlux(track, d.r, burstStart(request, d, length), kBurstBytes, noise);
    }
  };
}

std::vector<fixture::TrackCells> damagedTracks(const Request& request, const fixture::DiskBuilder& disk) {
  std::vector<fixture::TrackCells> tracks = fixture::encodeDisk(disk, fixture::BitstreamGeometry{}.cylinders);
  const auto spoil = badFlux(request, disk);
  for (fixture::TrackCells& track : tracks) spoil(0, track);
  return tracks;
}

// A sector image records a failed read as the data CRC error it was.
fixture::DiskBuilder markedDisk(const Request& request, fixture::DiskBuilder disk) {
  for (const Damage& d : request.damage) disk.sector(d.c * 2 + d.h, d.r).status = 0xB0;
  return disk;
}

// kRaw: a plain sector dump, which holds neither the sample (its geometry
// is one of 256-byte sectors) nor a failed read.
enum class Kind { kSectors, kBitstream, kFlux, kRaw };

struct SampleFormat {
  const char* name;
  Kind kind;
  // Writes the sample to `output` (a directory for a stream set).
  std::function<void(const Request&, const fixture::DiskBuilder&, const std::string&)> write;
};

void writeBytes(const std::string& output, const fixture::Bytes& bytes) { fixture::writeFile(output, bytes); }

const SampleFormat kFormats[] = {
    {"d88", Kind::kSectors,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       writeBytes(out, markedDisk(q, disk).build());
     }},
    {"imd", Kind::kSectors,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       writeBytes(out, fixture::writeImd(markedDisk(q, disk), "vorindal-sample"));
     }},
    {"td0", Kind::kSectors,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       writeBytes(out, fixture::writeTeledisk(markedDisk(q, disk), true, "vorindal-sample"));
     }},
    {"dmk", Kind::kSectors,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       writeBytes(out, fixture::writeDmk(markedDisk(q, disk)));
     }},
    {"dsk", Kind::kSectors,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       writeBytes(out, fixture::writeCpcDsk(markedDisk(q, disk), true));
     }},
    {"2d", Kind::kRaw,
     [](const Request&, const fixture::DiskBuilder&, const std::string& out) {
       writeBytes(out, fixture::writeRaw2d(fixture::twoDDisk()));
     }},
    {"hfe", Kind::kBitstream,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       writeBytes(out, fixture::writeHfeV1(damagedTracks(q, disk), {}));
     }},
    {"mfm", Kind::kBitstream,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       writeBytes(out, fixture::writeHxcMfm(damagedTracks(q, disk), {}));
     }},
    {"scp", Kind::kFlux,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       fixture::FluxOptions flux;
       flux.revolutions = q.revolutions;
       flux.alter = badFlux(q, disk);
       writeBytes(out, fixture::scpImage(disk, {}, flux));
     }},
    {"kryoflux", Kind::kFlux,
     [](const Request& q, const fixture::DiskBuilder& disk, const std::string& out) {
       fixture::StreamSetOptions streams;
       streams.revolutions = q.revolutions;
       streams.alter = badFlux(q, disk);
       std::error_code error;
       std::filesystem::create_directories(out, error);
       if (error) throw std::runtime_error("cannot create the directory " + out + ": " + error.message());
       fixture::writeStreamSet(out, fixture::streamSetImage(disk, streams));
     }},
};

void printUsage(const char* program, std::FILE* out) {
  std::fprintf(out, "Usage: %s [--format FORMAT] [--revolutions N] [--damage C/H/R]... [--seed S] [--] OUTPUT\n",
               program);
  std::fputs("FORMAT is one of:", out);
  for (const SampleFormat& format : kFormats) std::fprintf(out, " %s", format.name);
  std::fprintf(out,
               " (d88 when not given)\n"
               "For kryoflux, OUTPUT is a directory (made if missing) of files trackNN.S.raw.\n"
               "2d (raw 2D, 16 sectors of 256 bytes a track) cannot hold the sample: it\n"
               "writes a 2D disk of patterned sectors, which the cutter does not recognise.\n"
               "  --revolutions N  revolutions of each track in a flux read (scp, kryoflux),\n"
               "                   1 to %d (%d when not given)\n"
               "  --damage C/H/R   the read failed in that sector (repeatable): in flux and\n"
               "                   bitstream formats a burst of bad flux in its data field,\n"
               "                   new in each revolution; in sector formats the data CRC\n"
               "                   error the format records\n"
               "  --seed S         where in the sector the burst lies and what it reads,\n"
               "                   0 to 4294967295 (1 when not given); seeds that differ\n"
               "                   modulo %u put it in bytes that never overlap\n",
               kMaxRevolutions, kDefaultRevolutions, static_cast<unsigned>(fixture::kBootSectorLength / kBurstSlot));
}

int usage(const char* program) {
  printUsage(program, stderr);
  return 1;
}

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// A decimal number of digits alone, up to `limit`.
bool parseNumber(const char* text, unsigned long limit, unsigned long& value) {
  if (*text < '0' || *text > '9') return false;
  value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    const auto digit = static_cast<unsigned long>(*text - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// "C/H/R", each a number.
bool parseDamage(const std::string& text, Damage& damage) {
  const std::size_t one = text.find('/');
  const std::size_t two = one == std::string::npos ? one : text.find('/', one + 1);
  if (two == std::string::npos) return false;
  unsigned long c = 0, h = 0, r = 0;
  if (!parseNumber(text.substr(0, one).c_str(), 255, c) ||
      !parseNumber(text.substr(one + 1, two - one - 1).c_str(), 255, h) ||
      !parseNumber(text.substr(two + 1).c_str(), 255, r)) {
    return false;
  }
  damage = {static_cast<int>(c), static_cast<int>(h), static_cast<int>(r)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  useExactStandardStreams();
  const char* program = argc > 0 && argv[0] ? argv[0] : "vorindal-sample";
  if (argc == 2 && (is(argv[1], "--help") || is(argv[1], "-h"))) {
    printUsage(program, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return 1;
  }
  const fixture::DiskBuilder disk = fixture::toolDisk();
  const SampleFormat* format = &kFormats[0];
  Request request;
  int next = 1;
  // Options first, each with its value; "--" ends them: a sample may be
  // called "-x" after it. Without it, a word that looks like an option is
  // a mistake, not a name.
  for (; next + 1 < argc && argv[next][0] == '-' && !is(argv[next], "--"); next += 2) {
    const char* option = argv[next];
    const char* value = argv[next + 1];
    unsigned long number = 0;
    if (is(option, "--format")) {
      format = nullptr;
      for (const SampleFormat& candidate : kFormats) {
        if (is(candidate.name, value)) format = &candidate;
      }
      if (format == nullptr) return usage(program);
    } else if (is(option, "--revolutions")) {
      if (!parseNumber(value, kMaxRevolutions, number) || number == 0) return usage(program);
      request.revolutions = static_cast<int>(number);
      request.revolutionsGiven = true;
    } else if (is(option, "--damage")) {
      Damage damage;
      if (!parseDamage(value, damage)) return usage(program);
      if (sectorOf(disk, damage) == nullptr) {
        std::fprintf(stderr, "%s: the sample has no sector %s\n", program, value);
        return 1;
      }
      request.damage.push_back(damage);
    } else if (is(option, "--seed")) {
      if (!parseNumber(value, 0xFFFFFFFFul, number)) return usage(program);
      request.seed = static_cast<std::uint32_t>(number);
    } else {
      return usage(program);
    }
  }
  const bool endOfOptions = next < argc && is(argv[next], "--");
  if (endOfOptions) ++next;
  const char* output = next + 1 == argc ? argv[next] : nullptr;
  if (output != nullptr && !endOfOptions && output[0] == '-') output = nullptr;
  if (output == nullptr) return usage(program);
  if (request.revolutionsGiven && format->kind != Kind::kFlux) {
    std::fprintf(stderr, "%s: --revolutions is for the flux formats (scp, kryoflux)\n", program);
    return 1;
  }
  if (!request.damage.empty() && format->kind == Kind::kRaw) {
    std::fprintf(stderr, "%s: --damage is for the formats that record a failed read\n", program);
    return 1;
  }
  try {
    format->write(request, disk, output);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
