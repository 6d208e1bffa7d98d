// What the page calls: one run of the programs on the input the page has
// put into the current (in-memory) directory, cut first and reported on
// after. Every rule and message is the programs' own (page_run.h).
#include <cstdio>
#include <string>
#include <vector>

#include "page_run.h"

namespace {

PageRun run;
std::string result;
long checkStart = 0;

}  // namespace

extern "C" {

// Opens the input: the paths, one a line (several: reads of one disk).
// Returns 1 when it could be read, else 0.
int vorindal_web_open(const char* paths) {
  std::vector<std::string> list;
  std::string path;
  for (const char* p = paths; *p != '\0'; ++p) {
    if (*p == '\n') {
      list.push_back(path);
      path.clear();
    } else {
      path += *p;
    }
  }
  if (!path.empty()) list.push_back(path);
  return run.open(list) ? 1 : 0;
}

// 1 when the open input is a disk image of any disk, else 0.
int vorindal_web_is_disk_image() { return run.isDiskImage() ? 1 : 0; }

// vorindal-cut on the open input; returns the result (PageRun::cut), valid
// until the next call.
const char* vorindal_web_cut() {
  result = run.cut();
  return result.c_str();
}

// d88info's report on the open input, into the file `into`; returns
// d88info's status, or -1 when the file cannot be written.
int vorindal_web_report(const char* into) {
  std::FILE* out = std::fopen(into, "wb");
  if (out == nullptr) return -1;
  const int status = run.report(out, checkStart);
  return std::fclose(out) == 0 ? status : -1;
}

// Where the last report's block-by-block check begins in its file.
long vorindal_web_report_check_start() { return checkStart; }

void vorindal_web_close() { run.close(); }

}  // extern "C"
