// The d88info program as a function, so that tests and the page can run it
// in-process with the words a command line would give.
#ifndef VORINDAL_D88INFO_D88INFO_H
#define VORINDAL_D88INFO_D88INFO_H

// Returns the exit status.
int runD88info(int argc, char** argv);

#endif  // VORINDAL_D88INFO_D88INFO_H
