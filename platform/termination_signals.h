// Keeping a temporary file from being left behind: the signals that end a
// process are held while one exists, and a file-size limit makes a write
// fail instead of ending the process.
#ifndef VORINDAL_PLATFORM_TERMINATION_SIGNALS_H
#define VORINDAL_PLATFORM_TERMINATION_SIGNALS_H

// Blocks every signal whose default action ends the process and that
// another process sends: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM,
// SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, and where the system has
// them SIGPOLL, SIGSTKFLT, SIGPWR and the real-time signals (sigprocmask; no
// handler is installed, so a signal the caller's parent set to "ignore"
// stays ignored) until releaseTerminationSignals. The faults a program
// raises itself (SIGSEGV and the like) are not held. A signal that comes meanwhile stays
// pending and does what it would have done, at the release. On Windows,
// Ctrl-C and Ctrl-Break are held the same way: the program ends at the
// release, with the status Ctrl-C gives (0xC000013A). Not nested: a second
// hold before the release does nothing.
void holdTerminationSignals();
void releaseTerminationSignals();

// Ignores SIGXFSZ, so that writing beyond a file-size limit (ulimit -f)
// fails with EFBIG like any other write error instead of killing the
// process. Only the first call does anything. Nothing to do on Windows.
void ignoreFileSizeLimitSignal();

// Ignores SIGPIPE, so that writing to a pipe whose reader has gone fails
// with EPIPE like any other write error (the program names it and goes on
// with its files) instead of killing the process. Only the first call does
// anything. Nothing to do on Windows.
void ignoreBrokenPipeSignal();

#endif  // VORINDAL_PLATFORM_TERMINATION_SIGNALS_H
