// A program started with standard input, output or error closed would hand
// the next file it opens the missing number: an image read as standard
// input, or an output file that progress lines are written into.
#ifndef VORINDAL_PLATFORM_STANDARD_DESCRIPTORS_H
#define VORINDAL_PLATFORM_STANDARD_DESCRIPTORS_H

// Opens each of file descriptors 0, 1 and 2 that is closed on /dev/null, so
// that no file the program opens can take its number. Standard input is
// opened for writing only and the other two for reading only, so that
// using a stream that was closed still fails, as it would have: a program
// run with `>&-` finds that it cannot write its output. Call it first in
// main. Nothing to do on Windows, whose C runtime gives a closed stream no
// descriptor that a new file could take.
void openClosedStandardDescriptors();

#endif  // VORINDAL_PLATFORM_STANDARD_DESCRIPTORS_H
