/* Times whole runs: each round runs every PROGRAM IMAGE pair once, in turn,
 * so that drift of the machine hits all pairs alike, with stdout and stderr
 * to /dev/null, and prints the median wall time of each pair in
 * microseconds, one line "PROGRAM IMAGE MEDIAN" per pair.
 * Usage: time_runs ROUNDS PROGRAM IMAGE [PROGRAM IMAGE]... */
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
