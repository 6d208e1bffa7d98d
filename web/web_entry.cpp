// What the page calls: one run of the programs on the input the page has
// put into the current (in-memory) directory, cut first and reported on
// after. Every rule and message is the programs' own (page_run.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "page_run.h"

namespace {

PageRun run;
std::string result;
std::string map;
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

// d88info's report on the open input, into the file `into`, in `language`
// ("ja" Japanese, else English), UTF-8; returns d88info's status, or -1 when
// the file cannot be written.
int vorindal_web_report(const char* into, const char* language) {
  std::FILE* out = std::fopen(into, "wb");
  if (out == nullptr) return -1;
  const bool japanese = language != nullptr && std::strcmp(language, "ja") == 0;
  const int status = run.report(out, checkStart, japanese ? Language::kJapanese : Language::kEnglish);
  return std::fclose(out) == 0 ? status : -1;
}

// Where the last report's block-by-block check begins in its file.
long vorindal_web_report_check_start() { return checkStart; }

// The map of the disk the last report checked (PageRun::map), its lines
// taken from that report's file `from`; valid until the next call.
const char* vorindal_web_map(const char* from) {
  std::string report;
  if (std::FILE* in = std::fopen(from, "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) report.append(buffer, got);
    std::fclose(in);
  }
  map = run.map(report);
  return map.c_str();
}

void vorindal_web_close() { run.close(); }

}  // extern "C"
