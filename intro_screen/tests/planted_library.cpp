// The library the set-id test plants where the environment points (LD_PRELOAD,
// SDL_DYNAMIC_API, a libSDL2-2.0.so.0 on LD_LIBRARY_PATH): whatever loads it
// leaves a line in the file PLANTED_MARKER names.  Never installed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void SayLoaded() {
  const char* marker = std::getenv("PLANTED_MARKER");
  if (marker == nullptr) return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const ssize_t ignored = write(fd, "library\n", 8);
  (void)ignored;
  close(fd);
}

}  // namespace
