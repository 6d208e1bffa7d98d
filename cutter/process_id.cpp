/*
 * Gives the platform's process id as unsigned long, so one %lu prints either.
 */
#include "process_id.h"

#if defined(_WIN32)
#include <process.h>
unsigned long currentProcessId() { return static_cast<unsigned long>(_getpid()); }
#else
#include <unistd.h>
unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }
#endif
