#include "format_test_disks.h"

namespace fixture {

std::vector<NamedDisk> formatTestDisks(int tracks) {
  DiskBuilder damaged = toolDisk(tracks);
  damaged.removeSector(35, 1);
  damaged.sector(24, 3).status = 0xB0;
  damaged.sector(34, 4).status = 0xB0;
  damaged.sector(26, 2).status = 0xA0;
  damaged.sector(2, 5).status = 0xF0;
  DiskBuilder marked = toolDisk(tracks);
  marked.sector(23, 2).deleted = 0x10;
  marked.sector(0, 3).deleted = 0x10;
  marked.sector(35, 5).deleted = 0x10;
  return {{"sample", toolDisk(tracks)}, {"damaged", damaged}, {"marked", marked}};
}

}  // namespace fixture
