// The machine-readable forms of the report: one --brief line or one --json
// object per image.
#ifndef VORINDAL_D88INFO_REPORT_FORMS_H
#define VORINDAL_D88INFO_REPORT_FORMS_H

#include <cstdio>
#include <memory>

#include "report_facts.h"

std::unique_ptr<ReportSink> makeBriefReport(std::FILE* out);
std::unique_ptr<ReportSink> makeJsonReport(std::FILE* out);

#endif  // VORINDAL_D88INFO_REPORT_FORMS_H
