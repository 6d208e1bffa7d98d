#include "standard_descriptors.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

void openClosedStandardDescriptors() {
#if !defined(_WIN32)
  // One call asks about all three: poll marks a closed one POLLNVAL.
  pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(streams, 3, 0) < 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    if ((streams[fd].revents & POLLNVAL) == 0) continue;
    // open returns the lowest free number, which is fd: every lower one is
    // open by now.
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
#endif
}
