// In-process cost of the reader's operations on a full 80-track disk, for
// work on the reader itself (start-up and system calls are measured by
// run_benchmark.sh instead).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "d88_image.h"
#include "program_run.h"

namespace {

struct Fixture {
  Fixture() {
    fixture::writeFile(dir.file("one.d88"), fixture::toolDisk().build());
    fixture::writeFile(dir.file("sixty-four.d88"),
                       fixture::concat(std::vector<fixture::Bytes>(64, fixture::toolDisk().build())));
  }
  fixture::ScratchDir dir;
};

const Fixture& images() {
  static const Fixture instance;
  return instance;
}

void openSelected(D88Image& image, const char* name) {
  image.open(images().dir.file(name).c_str());
  image.selectDisk(0);
  image.setSectorRange(1, 5);
}

// Sectors spread over the disk, each far from the one before.
void BM_ReadSectorAcrossDisk(benchmark::State& state) {
  D88Image image;
  openSelected(image, "one.d88");
  std::uint8_t buffer[1024];
  int track = 1;
  for (auto _ : state) {
    track = (track + 37) % 79 + 1;
    benchmark::DoNotOptimize(image.readSector(track, track / 2, track % 2, 5, 3, buffer, 1024));
  }
}
BENCHMARK(BM_ReadSectorAcrossDisk);

// The last sector of one track again and again: the walk stays in the window.
void BM_ReadSectorSameTrack(benchmark::State& state) {
  D88Image image;
  openSelected(image, "one.d88");
  std::uint8_t buffer[1024];
  for (auto _ : state) benchmark::DoNotOptimize(image.readSector(34, 17, 0, 5, 3, buffer, 1024));
}
BENCHMARK(BM_ReadSectorSameTrack);

// A run as the cutter reads one: from (track; c, h, r), n = 3, `total` bytes.
void BM_ReadSectorsRun(benchmark::State& state, int track, int c, int h, int r, int total) {
  D88Image image;
  openSelected(image, "one.d88");
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(total));
  for (auto _ : state) benchmark::DoNotOptimize(image.readSectors(track, c, h, r, 3, buffer.data(), total));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total);
}
// The driver block: three sectors of one track and one of the next.
BENCHMARK_CAPTURE(BM_ReadSectorsRun, driver_block, 34, 17, 0, 3, 4096);
// All 16 music sectors as one run across four tracks.
BENCHMARK_CAPTURE(BM_ReadSectorsRun, music, 23, 11, 1, 2, 16384);

void BM_OpenAndScan(benchmark::State& state, const char* name) {
  D88Image image;
  for (auto _ : state) {
    image.open(images().dir.file(name).c_str());
    benchmark::DoNotOptimize(image.diskCount());
  }
}
BENCHMARK_CAPTURE(BM_OpenAndScan, one_disk, "one.d88");
BENCHMARK_CAPTURE(BM_OpenAndScan, sixty_four_disks, "sixty-four.d88");

}  // namespace

BENCHMARK_MAIN();
