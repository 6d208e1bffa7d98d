#include "program_frame.h"

#include <cerrno>
#include <cstdio>

bool standardOutputWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

FramedRun frameRun(int argc, char** argv, const ProgramFrame& frame) {
  FramedRun run;
  // argv[0] may be missing when the program is started with no words at all.
  run.program = argc > 0 && argv[0] != nullptr ? argv[0] : frame.ownName;
  std::clearerr(stdout);
  run.line = readCommandLine(argc, argv, frame.rules);
  const auto answer = [&run, &frame](bool written) {
    run.answered = true;
    // What the failed flush leaves in errno is the reason a program may say.
    errno = 0;
    if (written && standardOutputWritten()) {
      run.status = frame.done;
    } else {
      if (written) frame.cannotWriteOutput(run.program);
      run.status = frame.cannotStart;
    }
    return run;
  };
  switch (run.line.answer) {
    case CommandLine::Answer::kHelp: frame.help(run.program); return answer(true);
    case CommandLine::Answer::kVersion: std::printf("%s %s\n", frame.ownName, VORINDAL_VERSION); return answer(true);
    case CommandLine::Answer::kUsageError: break;
    case CommandLine::Answer::kRun:
      if (!frame.lineFits || frame.lineFits(run.line)) return run;
      break;
  }
  frame.usage(run.program);
  return answer(false);
}
