// The WebRTC sources stop the process through this function when one of their
// internal checks fails; it stands in for their C++ logging machinery.

#include <stdio.h>
#include <stdlib.h>

void rtc_FatalMessage(const char* file, int line, const char* msg) {
  fprintf(stderr, "voice detector check failed at %s:%d: %s\n", file, line, msg);
  fflush(stderr);
  abort();
}
