// Runs d88info's whole report over an arbitrary file, the output kept only in
// a scratch file: every track listed with its sectors' marks, every warning
// looked for, the disk the cutter would cut found and checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "d88_image.h"
#include "d88_report.h"
#include "open_image.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The scratch directory first: made before, and so removed after, the
  // image and the sink that hold files inside it.
  static const std::string& directory = fuzzing::scratchDirectory();
  static D88Image image;
  // A file of its own rather than a null device, which has no name common
  // to every platform; rewound for each input, so it only ever holds the
  // longest report.
  static const std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(
      std::fopen((directory + "/report.txt").c_str(), "wb"), &std::fclose);
  if (sink == nullptr) std::abort();
  const std::string path = fuzzing::writeInput("image.d88", data, size);
  // Through the door, as d88info opens it, so that the report on a decoded
  // disk is run too.
  ImageRecognition recognition;
  if (!openImage(image, path.c_str(), &recognition)) {
    // A file the door could not read (a layout too large) says why.
    if (recognition.failure.empty()) std::abort();
    return 0;
  }
  // The report takes the length from the reader, as d88info does; for a
  // plain file that is the input's own (an archive's member is its own).
  const std::uint64_t length = image.fileSize();
  if (recognition.inputSize != size) std::abort();
  if (recognition.kind != ImageRecognition::Kind::kDecoded && recognition.archive.empty() && length != size)
    std::abort();
  // Every form, so that the JSON writer meets every byte a file can hold.
  for (const ReportForm form : {ReportForm::kText, ReportForm::kBrief, ReportForm::kJson}) {
    std::rewind(sink.get());
    writeReport(image, recognition, path.c_str(), form, sink.get());
  }
  return 0;
}
