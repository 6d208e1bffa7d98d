// Keeping a temporary file from being left behind: the signals that end a
// process are held while one exists, and a file-size limit makes a write
// fail instead of ending the process.
#ifndef VORINDAL_PLATFORM_TERMINATION_SIGNALS_H
#define VORINDAL_PLATFORM_TERMINATION_SIGNALS_H

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT (sigprocmask; no handler is
// installed, so a signal the caller's parent set to "ignore" stays ignored)
// until releaseTerminationSignals. A signal that comes meanwhile stays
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

#endif  // VORINDAL_PLATFORM_TERMINATION_SIGNALS_H
