#include "termination_signals.h"

#if defined(_WIN32)
#include <windows.h>

namespace {

volatile LONG held = 0;
volatile LONG interrupted = 0;

// Runs on a thread of its own. Returning TRUE keeps the process alive;
// FALSE hands the event on to the default handler, which ends it. A console
// that ignores Ctrl-C (inherited from the parent) never calls it for Ctrl-C.
BOOL WINAPI holdWhileHeld(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && held != 0) {
    interrupted = 1;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void holdTerminationSignals() {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(holdWhileHeld, TRUE) != 0;
  held = 1;
}

void releaseTerminationSignals() {
  held = 0;
  if (interrupted != 0) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void ignoreFileSizeLimitSignal() {}

void ignoreBrokenPipeSignal() {}

#else
#include <signal.h>

#include <initializer_list>

namespace {

sigset_t before;
bool holding = false;

// Every signal whose default action ends the process and that someone else
// sends: the faults a program raises itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT) are left alone, since holding one the
// program raises is undefined and would hide the fault; SIGPIPE and
// SIGXFSZ are ignored instead, SIGKILL cannot be held.
sigset_t terminatingSignals() {
  sigset_t terminating;
  sigemptyset(&terminating);
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) {
    sigaddset(&terminating, number);
  }
#ifdef SIGXCPU
  sigaddset(&terminating, SIGXCPU);
#endif
#ifdef SIGVTALRM
  sigaddset(&terminating, SIGVTALRM);
#endif
#ifdef SIGPROF
  sigaddset(&terminating, SIGPROF);
#endif
#ifdef SIGPOLL
  sigaddset(&terminating, SIGPOLL);
#endif
#ifdef SIGSTKFLT
  sigaddset(&terminating, SIGSTKFLT);
#endif
#ifdef SIGPWR
  sigaddset(&terminating, SIGPWR);
#endif
#ifdef SIGLOST
  sigaddset(&terminating, SIGLOST);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  // Real-time signals end the process too unless someone handles them.
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&terminating, number);
#endif
  return terminating;
}

}  // namespace

void holdTerminationSignals() {
  if (holding) return;
  static const sigset_t terminating = terminatingSignals();
  holding = sigprocmask(SIG_BLOCK, &terminating, &before) == 0;
}

void releaseTerminationSignals() {
  if (!holding) return;
  holding = false;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void ignoreFileSizeLimitSignal() {
#ifdef SIGXFSZ
  static bool ignored = false;
  if (!ignored) signal(SIGXFSZ, SIG_IGN);
  ignored = true;
#endif
}

void ignoreBrokenPipeSignal() {
  static bool ignored = false;
  if (!ignored) signal(SIGPIPE, SIG_IGN);
  ignored = true;
}

#endif
