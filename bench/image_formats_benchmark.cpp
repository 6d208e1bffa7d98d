// Decodes image files in process, as the door does before the reader opens
// the result: `make DIRECTORY` writes the sample disk as D88, HFE v1, HxC
// MFM and SCP (5 revolutions, jitter and drift) there; `decode ROUNDS
// FILE...` prints, per file, the format that claimed it, the sectors found
// and the median decoding time in microseconds over ROUNDS runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "hfe_writer.h"
#include "hxc_mfm_writer.h"
#include "image_format.h"
#include "scp_writer.h"

namespace {

int make(const std::string& directory) {
  const fixture::DiskBuilder disk = fixture::toolDisk();
  fixture::FluxOptions flux;
  flux.revolutions = 5;
  flux.speedOffsetPermille = 20;
  flux.driftPermille = 30;
  flux.jitterPermille = 40;
  fixture::writeFile(directory + "/sample.d88", disk.build());
  fixture::writeFile(directory + "/sample.hfe", fixture::hfeV1Image(disk));
  fixture::BitstreamGeometry stepped;
  stepped.cylinders = 80;
  stepped.doubleStep = true;
  fixture::writeFile(directory + "/sample-80.hfe", fixture::hfeV1Image(disk, stepped));
  fixture::writeFile(directory + "/sample.mfm", fixture::hxcMfmImage(disk));
  fixture::writeFile(directory + "/sample.scp", fixture::scpImage(disk, {}, flux));
  return 0;
}

// The file in one allocation of its size, as the door holds it.
fixture::Bytes wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  const std::streamoff size = in.tellg();
  fixture::Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (in.gcount() != size) throw std::runtime_error("cannot read " + path);
  return bytes;
}

int decode(int rounds, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    const fixture::Bytes bytes = wholeFile(path);
    const ImageFormat* format = nullptr;
    for (const auto& candidate : kImageFormats) {
      if (candidate.claims(bytes.data(), std::min(bytes.size(), kClaimPrefixSize), bytes.size())) {
        format = &candidate;
        break;
      }
    }
    if (format == nullptr) {
      std::printf("%s: claimed by no format (a D88)\n", path.c_str());
      continue;
    }
    std::vector<double> micros;
    std::size_t sectors = 0;
    std::string problem;
    for (int round = 0; round < rounds; ++round) {
      DecodedDisk disk;
      const auto start = std::chrono::steady_clock::now();
      const bool decoded = format->decode(bytes.data(), bytes.size(), disk, problem);
      const auto end = std::chrono::steady_clock::now();
      if (!decoded) {
        std::fprintf(stderr, "%s: %s: %s\n", path.c_str(), format->name, problem.c_str());
        return 1;
      }
      sectors = 0;
      for (const auto& track : disk.tracks) sectors += track.sectors.size();
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%s\t%s\t%zu\t%.0f\n", path.c_str(), format->name, sectors, micros[micros.size() / 2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "make") return make(argv[2]);
    if (argc >= 4 && std::string(argv[1]) == "decode") {
      return decode(std::max(1, std::atoi(argv[2])), std::vector<std::string>(argv + 3, argv + argc));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "Usage: %s make DIRECTORY | decode ROUNDS FILE...\n", argc > 0 ? argv[0] : "image_formats_benchmark");
  return 2;
}
