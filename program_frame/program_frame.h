// The frame every program's run has around its own work: the name it was
// called by, standard output set back for a run in-process, the command
// line read by the program's rules, and the answers to -h, -V and a usage
// error, each checked to have reached standard output. The words and the
// statuses are the program's own; the order and the checks are shared.
#ifndef VORINDAL_PROGRAM_FRAME_PROGRAM_FRAME_H
#define VORINDAL_PROGRAM_FRAME_PROGRAM_FRAME_H

#include <functional>

#include "command_line.h"

struct ProgramFrame {
  const char* ownName;  // "d88info": for -V, and when argv[0] is missing
  OptionRules rules;
  // Writes the help text to standard output, the usage text to standard
  // error, and, to standard error, that standard output could not be
  // written (after -h or -V); `program` is the name as called.
  std::function<void(const char* program)> help;
  std::function<void(const char* program)> usage;
  std::function<void(const char* program)> cannotWriteOutput;
  // Whether the command line's names and options are ones the program can
  // work on together (a usage error otherwise); every line fits when empty.
  std::function<bool(const CommandLine& line)> lineFits;
  int done = 0;             // after -h or -V written
  int cannotStart = 1;      // after a usage error or a failed -h or -V
};

// What the frame made of the command line.
struct FramedRun {
  const char* program = nullptr;  // as called, or the frame's own name
  CommandLine line;
  bool answered = false;  // -h, -V or a usage error answered: `status` is the run's
  int status = 0;
};

// The frame of a run: the program's name, standard output's error state
// cleared (an earlier run's in the same process is not this one's), the
// command line read, and -h, -V or a usage error answered.
FramedRun frameRun(int argc, char** argv, const ProgramFrame& frame);

// Whether everything written to standard output so far got there (flushed
// and without an error).
bool standardOutputWritten();

#endif  // VORINDAL_PROGRAM_FRAME_PROGRAM_FRAME_H
