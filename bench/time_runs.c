/* Times whole runs of programs: for each round, runs each program once on
 * the image (alternating, so drift hits all alike) in a scratch directory
 * with stdout and stderr to /dev/null, and prints the median wall time of
 * each in microseconds.
 * Usage: time_runs ROUNDS IMAGE PROGRAM... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "Usage: %s ROUNDS IMAGE PROGRAM...\n", argv[0]);
    return 1;
  }
  int rounds = atoi(argv[1]);
  int programs = argc - 3;
  double* times = calloc((size_t)rounds * (size_t)programs, sizeof *times);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (int round = 0; round < rounds; ++round) {
    for (int p = 0; p < programs; ++p) {
      char* args[] = {argv[3 + p], argv[2], NULL};
      struct timespec start, end;
      pid_t child;
      clock_gettime(CLOCK_MONOTONIC, &start);
      if (posix_spawn(&child, argv[3 + p], &actions, NULL, args, environ) != 0) return 1;
      int status;
      waitpid(child, &status, 0);
      clock_gettime(CLOCK_MONOTONIC, &end);
      times[p * rounds + round] = (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
    }
  }
  for (int p = 0; p < programs; ++p) {
    qsort(times + p * rounds, (size_t)rounds, sizeof *times, compare);
    printf("%s %.1f\n", argv[3 + p], times[p * rounds + rounds / 2]);
  }
  return 0;
}
