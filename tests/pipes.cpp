#include "pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "terminal.h"

namespace {

long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A Windows program writes its text-mode line ends as CR LF.
std::string LfLineEnds(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != '\r' || i + 1 == s.size() || s[i + 1] != '\n') out += s[i];
  return out;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

Outcome RunPiped(const std::vector<std::string>& argv, const std::string& initial_input, int timeout_ms,
                 const std::vector<std::string>& env, Probe* probe) {
  std::string input = initial_input;
  const bool windows = RunsWindowsProgram(argv);
  signal(SIGPIPE, SIG_IGN);  // the program may end before reading all its input
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    Exec(argv, env);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  Outcome run;
  size_t written = 0;
  bool probing = probe != nullptr;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool killed = false;
  while (out[0] >= 0 || err[0] >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    short want = (in[1] >= 0 && written < input.size()) ? POLLOUT : 0;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], want, 0}};
    if (poll(fds, 3, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
      }
    }
    if (probing && written == input.size() &&
        EndsWith(windows ? LfLineEnds(run.out) : run.out, probe->marker)) {
      probe->peak_kb = PeakKb(pid);
      input += probe->then_input;
      probing = false;
    }
    if (in[1] >= 0 && written < input.size() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, std::min<size_t>(input.size() - written, 1 << 16));
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
    }
    if (in[1] >= 0 && !probing && written == input.size()) {
      close(in[1]);
      in[1] = -1;
    }
  }
  for (int fd : {in[1], out[0], err[0]})
    if (fd >= 0) close(fd);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.status = killed ? -1 : status;
  if (windows) {
    run.out = LfLineEnds(run.out);
    run.err = LfLineEnds(run.err);
  }
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

Outcome RunProgram(const std::string& input, int timeout_ms) {
  return RunPiped(ProgramCommand(), input, timeout_ms);
}
