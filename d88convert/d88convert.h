// The d88convert program as a function, so that tests and the page can run
// it in-process with the words a command line would give.
#ifndef VORINDAL_D88CONVERT_D88CONVERT_H
#define VORINDAL_D88CONVERT_D88CONVERT_H

// Exit statuses.
constexpr int kConvertDone = 0;
constexpr int kConvertCannotRead = 1;   // wrong arguments, or the image cannot be read as a disk
constexpr int kConvertCannotWrite = 2;  // the output cannot be created or written, or is the image itself

// Returns the exit status.
int runD88convert(int argc, char** argv);

#endif  // VORINDAL_D88CONVERT_D88CONVERT_H
