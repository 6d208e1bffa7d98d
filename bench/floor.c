/* The least a program can do for the cutter's job on a well-formed image:
 * one positioned read per disk header and per sector header and sector, one
 * open, write and close per output file, the same lines on stdout and
 * stderr. No checks beyond what keeps it inside its buffers; it is a
 * yardstick for vorindal-cut, not a replacement. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static uint8_t transfer[409600];
static uint8_t disk0[688];
static int fd;

static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Reads up to len bytes of sector (c, h, r, n) of track into dst; returns the bytes read. */
static long readSector(int track, int c, int h, int r, int n, uint8_t* dst, long len) {
  uint64_t pos = le32(disk0 + 0x20 + 4 * track);
  uint8_t hd[16];
  for (unsigned i = 0; i < 65535; ++i) {
    if (pread(fd, hd, 16, (off_t)pos) != 16) return 0;
    unsigned count = hd[4] | hd[5] << 8, size = hd[14] | hd[15] << 8;
    if (count == 0) return 0;
    if (hd[0] == c && hd[1] == h && hd[2] == r && hd[3] == n) {
      long want = size < len ? size : len;
      long got = pread(fd, dst, (size_t)want, (off_t)(pos + 16));
      return got < 0 ? 0 : got;
    }
    pos += 16 + size;
    if (i + 1 >= count) return 0;
  }
  return 0;
}

static void cut(const char* name, int track, int c, int h, int r, long total) {
  long done = 0;
  while (done < total) {
    long step = total - done < 1024 ? total - done : 1024;
    if (readSector(track, c, h, r, 3, transfer + done, step) < step) break;
    done += step;
    if (r == 5) {
      ++track;
      if (h == 0)
        h = 1;
      else {
        h = 0;
        ++c;
      }
      r = 1;
    } else
      ++r;
  }
  if (done == 0) return;
  printf("cutting ... %s\n", name);
  int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return;
  if (write(out, transfer, (size_t)total) < 0) perror(name);
  close(out);
}

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  uint8_t header[688];
  uint64_t offset = 0;
  for (int count = 0; count < 64; ++count) {
    if (pread(fd, header, 688, (off_t)offset) != 688) break;
    if (count == 0) memcpy(disk0, header, 688);
    uint32_t size = le32(header + 0x1C);
    if (size < 688) break;
    offset += size;
  }
  readSector(0, 0, 0, 1, 1, transfer, 256);
  if (memcmp(transfer + 1, "Vorindal BootSys", 16) != 0) return 0;
  fputs(
      "Vorindal(X1)\x82\xCC\x81\x75\x83\x66\x83\x42\x83\x58\x83\x4E\x93\x56\x81\x76\x82\xF0\x94\x46\x8E\xAF\x82\xB5"
      "\x82\xDC\x82\xB5\x82\xBD.\n",
      stderr);
  cut("INIT", 2, 1, 0, 1, 512);
  cut("OPMDRV", 34, 17, 0, 3, 4096);
  static const int music[8][2] = {{23, 2}, {23, 4}, {24, 1}, {24, 3}, {24, 5}, {25, 2}, {25, 4}, {26, 1}};
  for (int i = 0; i < 8; ++i) {
    char name[8];
    snprintf(name, sizeof name, "MUS%02d", i);
    cut(name, music[i][0], music[i][0] >> 1, music[i][0] & 1, music[i][1], 2048);
  }
  return 0;
}
