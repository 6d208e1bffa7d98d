// A program for testing the end-to-end runner itself: it shows what it was
// given and where it ran, so that the runner's argv, streams, directory and
// status can be checked on every platform.
//   stdout: each argv[i], argv[0] included, followed by "|"
//   stderr: "err:" and the number of arguments after argv[0]
//   a file "probe-ran" in the current directory
//   exit status: 40 plus the number of arguments after argv[0]
#include <cstdio>

#include "exact_stdio.h"

int main(int argc, char** argv) {
  useExactStandardStreams();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Interleaved, so that merged streams show whether their order is kept.
  std::fputs("begin|", stdout);
  std::fprintf(stderr, "err:%d|", argc - 1);
  for (int i = 0; i < argc; ++i) std::printf("%s|", argv[i]);
  std::FILE* mark = std::fopen("probe-ran", "wb");
  if (mark == nullptr || std::fclose(mark) != 0) return 1;
  return 40 + argc - 1;
}
