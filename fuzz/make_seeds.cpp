// Writes the fuzzers' starting corpus into a directory: the recognised disk,
// each way a dump of it can be damaged, several disks, and noise; then the
// disk in every image format the builder can write, whole and marked. All
// made by the test image builder and its writers, so no binary is kept in
// the repository.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "d88_builder.h"
#include "image_writers.h"
#include "sample_disks.h"
#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "kryoflux_writer.h"
#include "scp_writer.h"

namespace {

using fixture::Bytes;
using fixture::DiskBuilder;

// Only the tracks the plan reads, to keep the seeds small.
DiskBuilder planDisk() { return fixture::compactToolDisk(); }

Bytes changed(const std::function<void(DiskBuilder&)>& change) {
  DiskBuilder disk = planDisk();
  change(disk);
  return disk.build();
}

Bytes cut(Bytes bytes, std::size_t length) {
  if (length < bytes.size()) bytes.resize(length);
  return bytes;
}

// The disk with what a dump records of a damaged one: CRC errors, a deleted
// mark, a sector missing and one with no data.
DiskBuilder markedDisk() {
  DiskBuilder disk = planDisk();
  disk.sector(34, 4).status = 0xB0;
  disk.sector(35, 1).status = 0xA0;
  disk.sector(23, 2).deleted = 0x10;
  disk.sector(24, 3).status = 0xF0;
  disk.sector(24, 3).data.clear();
  disk.removeSector(25, 2);
  return disk;
}

// For the formats that keep no ID CRC error: such sectors as data CRC
// errors.
DiskBuilder dataErrorsOnly(DiskBuilder disk) {
  for (const auto& [index, records] : disk.tracks()) {
    for (const auto& record : records) {
      if (record.status == 0xA0) disk.sector(index, record.r).status = 0xB0;
    }
  }
  return disk;
}

// Each image format the builder writes, by the extension its seeds get. A
// writer of another format adds one row here.
struct FormatWriter {
  const char* extension;
  std::function<Bytes(const DiskBuilder&)> write;
};
const std::vector<FormatWriter> kFormatWriters = {
    {"d88", [](const DiskBuilder& disk) { return disk.build(); }},
    {"imd", [](const DiskBuilder& disk) { return fixture::writeImd(dataErrorsOnly(disk)); }},
    {"td0", [](const DiskBuilder& disk) { return fixture::writeTeledisk(dataErrorsOnly(disk), false); }},
    {"td0c", [](const DiskBuilder& disk) { return fixture::writeTeledisk(dataErrorsOnly(disk), true); }},
    {"dmk", [](const DiskBuilder& disk) { return fixture::writeDmk(disk); }},
    {"dsk", [](const DiskBuilder& disk) { return fixture::writeCpcDsk(disk, true); }},
    {"dsks", [](const DiskBuilder& disk) { return fixture::writeCpcDsk(disk, false); }},
    // Raw 2D holds one geometry only, never the tool's disk.
    {"2d", [](const DiskBuilder&) { return fixture::writeRaw2d(fixture::twoDDisk()); }},
};

// The plan's tracks as cells, in the cylinders that hold them.
std::vector<fixture::TrackCells> planTrackCells(const DiskBuilder& disk) {
  std::vector<fixture::TrackCells> tracks;
  for (auto& track : fixture::encodeDisk(disk, 18)) {
    if (disk.tracks().count(track.cylinder * 2 + track.head) != 0) tracks.push_back(std::move(track));
  }
  return tracks;
}

// One seed per bitstream and flux format, of the plan's disk with a
// recorded read error and a deleted mark in it, so the fuzzer starts from
// every status the decoder gives.
std::vector<std::pair<std::string, Bytes>> bitstreamSeeds() {
  DiskBuilder disk = planDisk();
  disk.sector(34, 4).status = 0xB0;
  disk.sector(23, 2).deleted = 0x10;
  fixture::BitstreamGeometry geometry;
  geometry.cylinders = 18;
  fixture::HfeV3Streams streams;
  streams.indexAtByte = 1000;
  streams.nopEvery = 500;
  fixture::FluxOptions flux;
  flux.revolutions = 2;
  flux.spoils = {{17, 1, 1, {0}}};
  return {
      {"recognised.hfe", fixture::hfeV1Image(disk, geometry)},
      {"recognised-v3.hfe", fixture::hfeV3Image(disk, geometry, streams)},
      {"recognised.mfm", fixture::hxcMfmImage(disk, geometry)},
      {"recognised.scp", fixture::writeScp(planTrackCells(disk), flux)},
  };
}

// A disk of two tracks, so that an execution decodes little: the boot
// sector at cylinder 0 head 0 and the first plan track (cylinder 1 head
// 0), with a recorded read error and a deleted mark. The bitstream and
// flux seeds of the whole plan run to hundreds of kilobytes, and every
// execution would decode all of it.
DiskBuilder twoTrackDisk() {
  const DiskBuilder plan = planDisk();
  DiskBuilder disk;
  disk.track(0) = plan.tracks().at(0);
  disk.track(2) = plan.tracks().at(2);
  disk.sector(2, 4).status = 0xB0;
  disk.sector(2, 2).deleted = 0x10;
  return disk;
}

// The boot track alone, its cells as few as its one sector needs.
constexpr std::size_t kBootTrackCells = 8000;
// The plan track cut to its first two sectors, for the flux seeds, whose
// every transition takes bytes of its own.
constexpr std::size_t kShortPlanTrackCells = 40000;

std::vector<fixture::TrackCells> smallFluxTracks(bool withPlanTrack) {
  const DiskBuilder disk = twoTrackDisk();
  std::vector<fixture::TrackCells> tracks = {fixture::encodeTrack(disk.tracks().at(0), kBootTrackCells)};
  if (withPlanTrack) {
    std::vector<fixture::SectorRecord> records = disk.tracks().at(2);
    records.resize(2);
    fixture::TrackCells plan = fixture::encodeTrack(records, kShortPlanTrackCells);
    plan.cylinder = 1;
    tracks.push_back(std::move(plan));
  }
  return tracks;
}

// Seeds of one or two tracks per bitstream and flux format, by target.
std::map<std::string, std::vector<std::pair<std::string, Bytes>>> smallBitstreamSeeds() {
  const DiskBuilder disk = twoTrackDisk();
  DiskBuilder bootOnly;
  bootOnly.track(0) = disk.tracks().at(0);
  fixture::BitstreamGeometry one, two;
  one.cylinders = 1;
  two.cylinders = 2;
  fixture::HfeV3Streams streams;
  streams.indexAtByte = 1000;
  streams.nopEvery = 500;
  std::map<std::string, std::vector<std::pair<std::string, Bytes>>> seeds;
  seeds["hfe"] = {
      {"small-boot.hfe", fixture::hfeV1Image(bootOnly, one)},
      {"small-two-tracks.hfe", fixture::hfeV1Image(disk, two)},
      {"small-boot-v3.hfe", fixture::hfeV3Image(bootOnly, one, streams)},
      {"small-two-tracks-v3.hfe", fixture::hfeV3Image(disk, two, streams)},
  };
  seeds["hxc_mfm"] = {
      {"small-boot.mfm", fixture::hxcMfmImage(bootOnly, one)},
      {"small-two-tracks.mfm", fixture::hxcMfmImage(disk, two)},
  };
  for (const bool continuous : {false, true}) {
    for (const int revolutions : {1, 2}) {
      fixture::FluxOptions flux;
      flux.revolutions = revolutions;
      flux.continuous = continuous;
      const std::string name =
          std::string("small-") + (continuous ? "continuous-" : "") + std::to_string(revolutions) + "-revolution";
      seeds["scp"].push_back({name + "-boot.scp", fixture::writeScp(smallFluxTracks(false), flux)});
      seeds["scp"].push_back({name + "-two-tracks.scp", fixture::writeScp(smallFluxTracks(true), flux)});
    }
  }
  return seeds;
}

// The KryoFlux target's input: a stream set as one run of files, each a
// track number byte (2 x cylinder + side), a 24-bit little-endian length
// and that many bytes.
Bytes packedStreamSet(const std::map<std::string, Bytes>& files) {
  Bytes packed;
  for (const auto& [name, bytes] : files) {
    // "trackNN.S.raw"
    const int cylinder = std::stoi(name.substr(5, 2)), side = name[8] - '0';
    packed.push_back(static_cast<std::uint8_t>(cylinder * 2 + side));
    for (int i = 0; i < 3; ++i) packed.push_back(static_cast<std::uint8_t>(bytes.size() >> (8 * i)));
    packed.insert(packed.end(), bytes.begin(), bytes.end());
  }
  return packed;
}

std::vector<std::pair<std::string, Bytes>> kryoFluxSeeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (const int revolutions : {2, 3}) {
    fixture::StreamSetOptions options;
    options.revolutions = revolutions;
    const std::string name = std::to_string(revolutions) + "-revolutions";
    const Bytes boot = packedStreamSet(fixture::streamSet(smallFluxTracks(false), options));
    const Bytes two = packedStreamSet(fixture::streamSet(smallFluxTracks(true), options));
    seeds.push_back({"boot-" + name, boot});
    seeds.push_back({"two-tracks-" + name, two});
    seeds.push_back({"cut-90-two-tracks-" + name, cut(two, two.size() * 9 / 10)});
  }
  fixture::StreamSetOptions unstated;
  unstated.revolutions = 2;
  unstated.clockStated = false;
  seeds.push_back({"clock-unstated", packedStreamSet(fixture::streamSet(smallFluxTracks(true), unstated))});
  return seeds;
}

// Disks laid out as real dumps are: an IBM PC 360K disk (40 cylinders, 2
// sides, nine 512-byte sectors, some never written and so all E5) and an
// Amstrad CPC data disk (40 cylinders, one side, R 0xC1 to 0xC9).
DiskBuilder pc360Disk() {
  DiskBuilder disk;
  for (int index = 0; index < 80; ++index) {
    for (int r = 1; r <= 9; ++r) {
      Bytes data = index > 20 ? Bytes(512, 0xE5) : fixture::sectorPattern(index, r, 512);
      disk.addSector(index, fixture::sectorRecord(index / 2, index % 2, r, 2, std::move(data)));
    }
  }
  return disk;
}

DiskBuilder cpcDataDisk() {
  DiskBuilder disk;
  for (int cylinder = 0; cylinder < 40; ++cylinder) {
    for (int r = 0xC1; r <= 0xC9; ++r) {
      Bytes data = cylinder > 4 ? Bytes(512, 0xE5) : fixture::sectorPattern(cylinder * 2, r, 512);
      disk.addSector(cylinder * 2, fixture::sectorRecord(cylinder, 0, r, 2, std::move(data)));
    }
  }
  return disk;
}

Bytes cutAt(const Bytes& bytes, unsigned percent) { return cut(bytes, bytes.size() * percent / 100); }

Bytes setByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  if (at < bytes.size()) bytes[at] = value;
  return bytes;
}

// The plain Teledisk file of toolDisk(2) (no comment) with its first
// sector's flags set to `flags` and its data block replaced by `block`.
Bytes telediskFirstSector(std::uint8_t flags, const Bytes& block) {
  Bytes image = fixture::writeTeledisk(fixture::toolDisk(2), false, "");
  constexpr std::size_t kSector = 12 + 4, kBlock = kSector + 6;
  image[kSector + 4] = flags;
  const std::size_t size = 2 + std::size_t{image[kBlock]} + (std::size_t{image[kBlock + 1]} << 8);
  image.erase(image.begin() + kBlock, image.begin() + static_cast<std::ptrdiff_t>(kBlock + size));
  image.insert(image.begin() + kBlock, block.begin(), block.end());
  return image;
}

using Seeds = std::vector<std::pair<std::string, Bytes>>;

// Per decoder: its writer's files, the edits of its table of documented
// codes, real-shaped layouts and damaged files. The directory is named for
// the target (format-NAME).
std::vector<std::pair<std::string, Seeds>> formatSeeds() {
  const DiskBuilder plan = planDisk(), marked = dataErrorsOnly(markedDisk());
  const DiskBuilder records = fixture::recordsDisk(false), recordsWithIdErrors = fixture::recordsDisk(true);
  const Bytes td0 = fixture::writeTeledisk(plan, false), td0c = fixture::writeTeledisk(plan, true);
  const Bytes dsk = fixture::writeCpcDsk(plan, true), dsks = fixture::writeCpcDsk(plan, false);
  const Bytes imd = fixture::writeImd(plan);
  const Bytes dmk = fixture::writeDmk(plan);
  Seeds teledisk = {
      {"plain", td0},
      {"advanced", td0c},
      {"marked", fixture::writeTeledisk(marked, false)},
      {"marked-advanced", fixture::writeTeledisk(marked, true)},
      {"records", fixture::writeTeledisk(records, false, "first line\nsecond line")},
      {"records-advanced", fixture::writeTeledisk(records, true)},
      {"pc-360k-advanced", fixture::writeTeledisk(pc360Disk(), true)},
      {"flag-0x10", telediskFirstSector(0x10, {})},
      {"flag-0x20", telediskFirstSector(0x20, {})},
      {"flag-0x30", telediskFirstSector(0x30, {})},
      {"flag-0x14", telediskFirstSector(0x14, {})},
      {"repeated-pairs", telediskFirstSector(0x00, {13, 0, 1, 64, 0, 0xAA, 0x55, 32, 0, 0, 0xFF, 32, 0, 0xE5, 0xE5})},
      {"fragments", telediskFirstSector(0x00, {9, 0, 2, 0, 2, 1, 2, 7, 127, 0xE5, 0xE5})},
      {"cut-30", cutAt(td0, 30)},
      {"cut-90", cutAt(td0, 90)},
      {"cut-99", cutAt(td0c, 99)},
      {"one-short", cut(td0, td0.size() - 1)},
      {"small-plain", fixture::writeTeledisk(dataErrorsOnly(twoTrackDisk()), false)},
      {"small-advanced", fixture::writeTeledisk(dataErrorsOnly(twoTrackDisk()), true)},
      {"small-boot-plain", fixture::writeTeledisk(fixture::toolDisk(1), false, "")},
      {"small-boot-advanced", fixture::writeTeledisk(fixture::toolDisk(1), true, "")},
  };
  Seeds cpc = {
      {"extended", dsk},
      {"standard", dsks},
      {"marked", fixture::writeCpcDsk(markedDisk(), true)},
      {"records-fm", fixture::writeCpcDsk(recordsWithIdErrors, true)},
      {"cpc-data", fixture::writeCpcDsk(cpcDataDisk(), true)},
      {"cpc-data-standard", fixture::writeCpcDsk(cpcDataDisk(), false)},
      {"pc-360k", fixture::writeCpcDsk(pc360Disk(), true)},
      {"cut-30", cutAt(dsk, 30)},
      {"cut-90", cutAt(dsks, 90)},
      {"cut-99", cutAt(dsk, 99)},
      {"one-short", cut(dsks, dsks.size() - 1)},
  };
  // The 765's status bits on the first sector (ST1 at 0x11C, ST2 at 0x11D).
  const std::pair<std::uint8_t, std::uint8_t> statuses[] = {{0x20, 0x20}, {0x20, 0x00}, {0x00, 0x20}, {0x01, 0x00},
                                                            {0x01, 0x01}, {0x00, 0x01}, {0x00, 0x40}, {0x80, 0x00}};
  for (const auto& [st1, st2] : statuses) {
    cpc.push_back(
        {"st-" + std::to_string(st1) + "-" + std::to_string(st2), setByte(setByte(dsk, 0x11C, st1), 0x11D, st2)});
  }
  // A weak sector: two reads of it one after the other.
  {
    DiskBuilder weak = plan;
    Bytes& data = weak.sector(0, 1).data;
    const Bytes first = data;
    data.insert(data.end(), first.rbegin(), first.rend());
    cpc.push_back({"weak-sector", fixture::writeCpcDsk(weak, true)});
  }
  Seeds imdSeeds = {
      {"plan", imd},
      {"marked", fixture::writeImd(marked)},
      {"records", fixture::writeImd(records)},
      {"pc-360k", fixture::writeImd(pc360Disk())},
      {"cut-90", cutAt(imd, 90)},
  };
  Seeds dmkSeeds = {
      {"plan", dmk},
      {"marked", fixture::writeDmk(markedDisk())},
      {"records", fixture::writeDmk(recordsWithIdErrors)},
      {"cut-90", cutAt(dmk, 90)},
  };
  Seeds raw = {{"2d", fixture::writeRaw2d(fixture::twoDDisk())}};
  Seeds hfe, mfm, scp;
  for (auto& [name, bytes] : bitstreamSeeds()) {
    Seeds& into = name.find(".hfe") != std::string::npos ? hfe : name.find(".mfm") != std::string::npos ? mfm : scp;
    into.push_back({name, bytes});
    into.push_back({"cut-90-" + name, cutAt(bytes, 90)});
  }
  for (auto& [format, list] : smallBitstreamSeeds()) {
    Seeds& into = format == "hfe" ? hfe : format == "hxc_mfm" ? mfm : scp;
    into.insert(into.end(), list.begin(), list.end());
  }
  return {{"teledisk", teledisk}, {"cpc_dsk", cpc}, {"imd", imdSeeds},
          {"dmk", dmkSeeds},      {"raw_2d", raw},  {"hfe", hfe},
          {"hxc_mfm", mfm},       {"scp", scp},     {"kryoflux", kryoFluxSeeds()}};
}

Bytes noise(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s DIRECTORY [FORMAT...]\n", argc > 0 ? argv[0] : "make_seeds");
    return 1;
  }
  const std::string directory = argv[1];
  // The fuzzed formats, as the build lists them: each gets its directory of
  // seeds, and seeds for a format not listed, or a listed format without
  // seeds, stop the build rather than a replay finding an empty directory.
  const std::set<std::string> formats(argv + 2, argv + argc);
  const Bytes whole = planDisk().build();
  const Bytes small = fixture::toolDisk(4).build();
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"recognised", whole},
      {"recognised-full", fixture::toolDisk(36).build()},
      {"small-disk", small},
      {"missing-opmdrv-first", changed([](DiskBuilder& d) { d.removeSector(34, 3); })},
      {"missing-opmdrv-last", changed([](DiskBuilder& d) { d.removeSector(35, 1); })},
      {"missing-boot", changed([](DiskBuilder& d) { d.removeSector(0, 1); })},
      {"duplicate-ids", changed([](DiskBuilder& d) {
         auto copy = d.sector(23, 2);
         copy.data.assign(copy.data.size(), 0x55);
         d.track(23).insert(d.track(23).begin(), copy);
       })},
      {"counts-disagree", changed([](DiskBuilder& d) {
         d.sector(34, 3).sectorCount = 9;
         d.sector(34, 4).sectorCount = 1;
         d.sector(24, 2).sectorCount = 0;
       })},
      {"short-and-long-data", changed([](DiskBuilder& d) {
         d.sector(24, 5).data.resize(100);
         d.sector(25, 1).data.resize(2000);
         d.sector(2, 1).dataSize = 0xFFFF;
       })},
      {"wrong-size-codes", changed([](DiskBuilder& d) {
         for (auto& s : d.track(23)) s.n = 2;
         d.sector(34, 3).n = 255;
       })},
      {"size-field-zero", changed([](DiskBuilder& d) { d.sizeField(0); })},
      {"size-field-below-header", changed([](DiskBuilder& d) { d.sizeField(687); })},
      {"size-field-huge", changed([](DiskBuilder& d) { d.sizeField(0xFFFFFFFFu); })},
      {"size-field-short", changed([](DiskBuilder& d) { d.sizeField(100000); })},
      {"entries-at-and-past-size", changed([](DiskBuilder& d) {
         d.sizeField(150000).trackEntry(34, 150000).trackEntry(35, 150001).trackEntry(23, 0x80000000u);
       })},
      {"truncated-header", cut(whole, 687)},
      {"truncated-boot", cut(whole, 0x2B0 + 16 + 8)},
      {"truncated-in-music", cut(whole, whole.size() / 3 * 2)},
      {"several-disks", fixture::concat({small, fixture::DiskBuilder().build(), whole, small})},
      {"tiny-records",
       [] {
         DiskBuilder disk = fixture::toolDisk(4);
         for (int i = 0; i < 400; ++i) {
           disk.addSector(2, fixture::SectorRecord{1, 0, static_cast<std::uint8_t>(i), 3, {}, 0xFFFF, {}});
         }
         return disk.build();
       }()},
      {"recorded-read-errors", changed([](DiskBuilder& d) {
         d.sector(34, 4).status = 0xB0;
         d.sector(35, 1).status = 0xA0;
         d.sector(35, 1).data.resize(300);
         d.sector(23, 2).deleted = 0x10;
         d.sector(24, 1).density = 0x40;
         d.sector(0, 1).status = 0xF0;
       })},
      {"recognised-second-of-three",
       fixture::concat({fixture::toolDisk(4, false).build(),
                        changed([](DiskBuilder& d) { d.sector(0, 1).data.resize(16); }), whole})},
      {"noise-1k", noise(1024, 1)},
      {"noise-header",
       [] {
         Bytes bytes = noise(8192, 2);
         bytes[0x1C] = 0x00;
         bytes[0x1D] = 0x20;
         bytes[0x1E] = bytes[0x1F] = 0;
         return bytes;
       }()},
  };
  try {
    // Checked before anything is written.
    const auto perFormat = formatSeeds();
    std::set<std::string> seeded;
    for (const auto& entry : perFormat) seeded.insert(entry.first);
    for (const std::string& format : formats) {
      if (seeded.count(format) == 0) throw std::runtime_error("no seeds for the fuzzed format " + format);
    }
    for (const std::string& format : seeded) {
      if (formats.count(format) == 0) throw std::runtime_error("seeds for " + format + ", which is not fuzzed");
    }
    for (const auto& [name, bytes] : seeds) fixture::writeFile(directory + "/" + name + ".d88", bytes);
    for (const FormatWriter& format : kFormatWriters) {
      const std::string stem = directory + "/format-" + format.extension;
      fixture::writeFile(stem + "-whole." + format.extension, format.write(planDisk()));
      fixture::writeFile(stem + "-marked." + format.extension, format.write(markedDisk()));
    }
    for (const auto& [name, bytes] : bitstreamSeeds()) fixture::writeFile(directory + "/" + name, bytes);
    // Archives, stored so that a mutation reaches the images inside: one
    // image, several (a note, a disk cut short, the disk), a gzip, an LZH.
    const Bytes small = fixture::toolDisk(4).build();
    const Bytes other = fixture::toolDisk(4, false).build();
    const fixture::ArchiveFiles several = {
        {"readme.txt", Bytes{0x6e, 0x6f, 0x74, 0x65, 0x73, 0x0a}}, {"short.d88", Bytes(other.begin(), other.end() - 300)},
        {"disks/ten.d88", small}};
    fixture::writeFile(directory + "/archive-one.zip", fixture::storedZip({{"ten.d88", small}}));
    fixture::writeFile(directory + "/archive-several.zip", fixture::storedZip(several));
    fixture::writeFile(directory + "/archive-one.d88.gz", fixture::storedGzip(small, "ten.d88"));
    fixture::writeFile(directory + "/archive-several.lzh", fixture::storedLzh(several));
    for (const auto& [format, formatSeedList] : perFormat) {
      const std::string into = directory + "/format-" + format;
      if (!std::filesystem::is_directory(into) && !std::filesystem::create_directory(into)) {
        throw std::runtime_error("cannot create " + into);
      }
      for (const auto& [name, bytes] : formatSeedList) fixture::writeFile(into + "/" + name, bytes);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
