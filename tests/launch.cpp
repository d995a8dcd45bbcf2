// Starts a command the way an odd parent would: signals ignored, a file size
// limit, a non-blocking standard input, standard output elsewhere or closed.
//   velmorast_launch [--ignore SIGNUM]... [--block SIGNUM]... [--file-limit BYTES]
//                    [--nonblock] [--no-line-editing] [--new-session]
//                    [--stdout PATH | --close-stdout | --broken-pipe] -- COMMAND [ARG]...
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_DFL);  // the test harness ignores it for itself
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--ignore") {
      signal(std::atoi(value), SIG_IGN);
      ++i;
    } else if (option == "--block") {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, std::atoi(value));
      sigprocmask(SIG_BLOCK, &set, nullptr);
      ++i;
    } else if (option == "--no-line-editing") {  // the terminal left as by `stty -icanon`
      termios t{};
      tcgetattr(0, &t);
      t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      tcsetattr(0, TCSANOW, &t);
    } else if (option == "--new-session") {  // as `setsid -w`: the terminal is not ours to control
      pid_t child = fork();
      if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) {
          signal(WTERMSIG(status), SIG_DFL);
          raise(WTERMSIG(status));
        }
        return WEXITSTATUS(status);
      }
      setsid();
    } else if (option == "--file-limit") {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = std::strtoul(value, nullptr, 10);
      setrlimit(RLIMIT_FSIZE, &limit);
      ++i;
    } else if (option == "--nonblock") {
      fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    } else if (option == "--stdout") {
      int fd = open(value, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) return 126;
      close(fd);
      ++i;
    } else if (option == "--close-stdout") {
      close(1);
    } else if (option == "--broken-pipe") {  // a pipe whose reader has gone
      int ends[2];
      if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) return 126;
      close(ends[0]);
      close(ends[1]);
    } else {
      std::fprintf(stderr, "velmorast_launch: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc) return 2;
  execvp(argv[i + 1], argv + i + 1);
  return 127;
}
