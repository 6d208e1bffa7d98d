// The running process's id, for temporary names that no other run picks.
#ifndef VORINDAL_CUTTER_PROCESS_ID_H
#define VORINDAL_CUTTER_PROCESS_ID_H

unsigned long currentProcessId();

#endif  // VORINDAL_CUTTER_PROCESS_ID_H
