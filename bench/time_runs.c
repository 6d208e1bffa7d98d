/* Times whole runs: each round runs every PROGRAM IMAGE pair once, in turn,
 * so that drift of the machine hits all pairs alike, with stdout and stderr
 * to /dev/null, and prints the median wall time of each pair in
 * microseconds, one line "PROGRAM IMAGE MEDIAN" per pair. With --clean
 * first, every file in the current directory is removed before each run,
 * outside the timed part, so that a program that writes files there writes
 * them onto new names each time; run it only in a directory of its own.
 * Usage: time_runs [--clean] ROUNDS PROGRAM IMAGE [PROGRAM IMAGE]... */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Removes every file of the current directory; the directory is the
 * benchmark's own. */
static int clean(void) {
  DIR* dir = opendir(".");
  if (dir == NULL) return -1;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (unlink(entry->d_name) != 0) {
      closedir(dir);
      return -1;
    }
  }
  return closedir(dir);
}

int main(int argc, char** argv) {
  int cleaning = argc > 1 && strcmp(argv[1], "--clean") == 0;
  if (cleaning) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 4 || (argc - 2) % 2 != 0) {
    fprintf(stderr, "Usage: %s ROUNDS PROGRAM IMAGE [PROGRAM IMAGE]...\n", argv[0]);
    return 1;
  }
  int rounds = atoi(argv[1]);
  int programs = (argc - 2) / 2;
  double* times = calloc((size_t)rounds * (size_t)programs, sizeof *times);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (int round = 0; round < rounds; ++round) {
    for (int p = 0; p < programs; ++p) {
      char* program = argv[2 + 2 * p];
      char* args[] = {program, argv[3 + 2 * p], NULL};
      struct timespec start, end;
      pid_t child;
      if (cleaning && clean() != 0) {
        perror("time_runs: cannot clean the current directory");
        return 1;
      }
      clock_gettime(CLOCK_MONOTONIC, &start);
      if (posix_spawn(&child, program, &actions, NULL, args, environ) != 0) return 1;
      int status;
      waitpid(child, &status, 0);
      clock_gettime(CLOCK_MONOTONIC, &end);
      times[p * rounds + round] = (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
    }
  }
  for (int p = 0; p < programs; ++p) {
    qsort(times + p * rounds, (size_t)rounds, sizeof *times, compare);
    printf("%s %s %.1f\n", argv[2 + 2 * p], argv[3 + 2 * p], times[p * rounds + rounds / 2]);
  }
  return 0;
}
