/* Times whole runs: each round runs every PROGRAM IMAGE pair once, in turn,
 * so that drift of the machine hits all pairs alike, each run a fresh
 * process with stdout and stderr to /dev/null, in a new directory of its
 * own under the current one (made outside the timed part), so that a
 * program that writes files there writes them onto new names each time and
 * never over a file an earlier run left (a rename over a file costs the
 * file system's write-back of it). An IMAGE that is not an absolute path is
 * taken from the current directory. Prints, per pair, the median wall time
 * in microseconds and the quartiles about it, one line
 * "PROGRAM IMAGE MEDIAN LOWER-QUARTILE UPPER-QUARTILE" per pair. The runs'
 * directories are left for the caller to remove: run it in a directory of
 * its own.
 * Usage: time_runs ROUNDS PROGRAM IMAGE [PROGRAM IMAGE]... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* `path` as seen from one directory further down. */
static void fromBelow(const char* path, char* out, size_t room) {
  if (path[0] == '/') {
    snprintf(out, room, "%s", path);
  } else {
    snprintf(out, room, "../%s", path);
  }
}

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 2) % 2 != 0) {
    fprintf(stderr, "Usage: %s ROUNDS PROGRAM IMAGE [PROGRAM IMAGE]...\n", argv[0]);
    return 1;
  }
  int rounds = atoi(argv[1]);
  if (rounds < 1) rounds = 1;
  int programs = (argc - 2) / 2;
  double* times = calloc((size_t)rounds * (size_t)programs, sizeof *times);
  if (times == NULL) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (int round = 0; round < rounds; ++round) {
    for (int p = 0; p < programs; ++p) {
      char program[PATH_MAX], image[PATH_MAX], directory[64];
      fromBelow(argv[2 + 2 * p], program, sizeof program);
      fromBelow(argv[3 + 2 * p], image, sizeof image);
      /* A program named without a slash is found on PATH, as the shell would. */
      if (strchr(argv[2 + 2 * p], '/') == NULL) snprintf(program, sizeof program, "%s", argv[2 + 2 * p]);
      char* args[] = {program, image, NULL};
      snprintf(directory, sizeof directory, "run-%d-%d", round, p);
      if (mkdir(directory, 0777) != 0 || chdir(directory) != 0) {
        perror("time_runs: cannot make a directory for a run");
        return 1;
      }
      struct timespec start, end;
      pid_t child;
      clock_gettime(CLOCK_MONOTONIC, &start);
      if (posix_spawnp(&child, program, &actions, NULL, args, environ) != 0) {
        perror("time_runs: cannot start the program");
        return 1;
      }
      int status;
      waitpid(child, &status, 0);
      clock_gettime(CLOCK_MONOTONIC, &end);
      if (chdir("..") != 0) return 1;
      times[p * rounds + round] = (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
    }
  }
  for (int p = 0; p < programs; ++p) {
    double* t = times + p * rounds;
    qsort(t, (size_t)rounds, sizeof *t, compare);
    printf("%s %s %.1f %.1f %.1f\n", argv[2 + 2 * p], argv[3 + 2 * p], t[rounds / 2], t[rounds / 4],
           t[(3 * rounds) / 4]);
  }
  return 0;
}
