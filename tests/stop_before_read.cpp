// Loaded with LD_PRELOAD: the moment when Ctrl-Z arrives after the program has
// seen that input is ready but before its read has taken it. Once, on the
// first read of a terminal in the mode STOP_BEFORE_READ names ("keys": no
// line editing, "line": whole lines), it does what the terminal does on
// Ctrl-Z: throws away the input waiting there and sends SIGTSTP. Then the
// read goes on as the program asked.
#include <dlfcn.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
bool done = false;

bool InTheMode(int fd) {
  const char* mode = std::getenv("STOP_BEFORE_READ");
  termios t{};
  if (mode == nullptr || isatty(fd) == 0 || tcgetattr(fd, &t) != 0) return false;
  const bool lines = (t.c_lflag & ICANON) != 0;
  return std::strcmp(mode, lines ? "line" : "keys") == 0;
}
}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  if (!done && InTheMode(fd)) {
    done = true;
    tcflush(fd, TCIFLUSH);
    kill(getpid(), SIGTSTP);
  }
  return real(fd, buffer, count);
}
