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

#else
#include <signal.h>

namespace {

sigset_t before;
bool holding = false;

}  // namespace

void holdTerminationSignals() {
  if (holding) return;
  sigset_t terminating;
  sigemptyset(&terminating);
  sigaddset(&terminating, SIGINT);
  sigaddset(&terminating, SIGTERM);
  sigaddset(&terminating, SIGHUP);
  sigaddset(&terminating, SIGQUIT);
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

#endif
