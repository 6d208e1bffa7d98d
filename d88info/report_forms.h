// The machine-readable forms of the report: one --brief line or one --json
// object per image.
#ifndef VORINDAL_D88INFO_REPORT_FORMS_H
#define VORINDAL_D88INFO_REPORT_FORMS_H

#include <cstdio>
#include <memory>
#include <string>

#include "report_facts.h"

std::unique_ptr<ReportSink> makeBriefReport(std::FILE* out);
std::unique_ptr<ReportSink> makeJsonReport(std::FILE* out);

// The --json form's "check" member: the check of the disk vorindal-cut
// would cut, each block with its outcome and, where it is not whole, the
// sector that made it so; null when no disk carries the signature. The page
// reads the same object.
std::string checkJson(const CheckFacts& facts);
// `text` as a JSON string, valid UTF-8 whatever its bytes.
std::string jsonText(const std::string& text);

#endif  // VORINDAL_D88INFO_REPORT_FORMS_H
