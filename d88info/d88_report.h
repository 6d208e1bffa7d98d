// The report d88info prints: what an image holds and what vorindal-cut
// would make of it, in one of three forms. The text form is plain ASCII (in
// English; in Japanese the catalog's words), one fact per line, stable for comparing and grepping; --brief is one line per
// image; --json one JSON object per image, on one line (man d88info has the
// schema).
#ifndef VORINDAL_D88INFO_D88_REPORT_H
#define VORINDAL_D88INFO_D88_REPORT_H

#include <cstdio>
#include <memory>

#include "d88_image.h"
#include "disk_reads.h"
#include "open_image.h"
#include "report_facts.h"

enum class ReportForm { kText, kBrief, kJson };

// Writes the report of the image open in `image`, which `recognition` says
// how it was read, to out. The disk checked is left selected.
// `reads`, when given, is the merge the image came from: the report then
// says where sectors came from (each one's when `everySource`, else those
// rebuilt).
void writeReport(D88Image& image, const ImageRecognition& recognition, const char* path, ReportForm form,
                 std::FILE* out, const MergedReads* reads = nullptr, bool everySource = false);

// What a report of `merged` says its input is: the one read's recognition,
// or, for reads of one disk (`asReads`, d88info's --reads), how many were
// merged and what each is, their sizes together and each one's notes told
// with its number.
ImageRecognition reportRecognition(const MergedReads& merged, bool asReads);

// The form's writer, for a caller that gathers the facts itself.
// `namesAsWords`: the text form says a converter's name of a decoded disk
// as what it is in English too, as it always does in Japanese (the page).
std::unique_ptr<ReportSink> makeReportSink(ReportForm form, std::FILE* out, bool namesAsWords = false);

// Whether `name` is the words a converter put in the name field of the
// disk it decoded ("KryoFlux streams"), no name the disk itself carries.
bool isConvertersName(const ImageFacts& facts, const std::string& name);

// The --brief line or --json object for an image that could not be read
// (`reason`: the system's words for why). The text form has none: there the
// failure goes to standard error.
void writeUnreadable(const char* path, const char* reason, ReportForm form, std::FILE* out);

#endif  // VORINDAL_D88INFO_D88_REPORT_H
