/*
 * Runs a command on three pipes and collects its output, wait status, processor time and peak
 * memory. One poll loop feeds the input and drains both outputs together, so a program that writes
 * before it has read everything cannot deadlock with the test on a full pipe. Feeder supplies the
 * input chunk by chunk; the overload that takes a string wraps it in a single piece.
 */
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

#include "platform.h"
#include "terminal.h"

namespace {

// Writes the pieces in chunks of about 64 KiB, each made when the last is gone.
class Feeder {
 public:
  explicit Feeder(const std::vector<Piece>& pieces) : pieces_(pieces) { Refill(); }
  // Holds only when no input is left, since WriteTo refills a spent chunk at once.
  bool Done() const { return at_ == chunk_.size(); }
  // Writes what the descriptor takes; false on an error other than a full pipe.
  bool WriteTo(int fd) {
    ssize_t n = write(fd, chunk_.data() + at_, std::min<size_t>(chunk_.size() - at_, 1 << 16));
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    at_ += static_cast<size_t>(n);
    if (Done()) Refill();
    return true;
  }

 private:
  void Refill() {
    chunk_.clear();
    at_ = 0;
    // Texts are added whole: 1000 bytes 100 times gives a first chunk of 66 copies, then one of
    // 34.
    while (chunk_.size() < (1 << 16) && piece_ < pieces_.size()) {
      if (written_times_ < pieces_[piece_].times) {
        chunk_ += pieces_[piece_].text;
        ++written_times_;
      } else {
        ++piece_;
        written_times_ = 0;
      }
    }
  }

  // A reference: the pieces must outlive the feeder.
  const std::vector<Piece>& pieces_;
  size_t piece_ = 0;
  size_t written_times_ = 0;
  std::string chunk_;
  size_t at_ = 0;
};

// A Windows program writes its text-mode line ends as CR LF.
std::string LfLineEnds(const std::string& s) {
  std::string out;
  // Drops a CR only right before an LF: "a\r\r\n" becomes "a\r\n", and a CR at the very end stays.
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != '\r' || i + 1 == s.size() || s[i + 1] != '\n') out += s[i];
  return out;
}

}  // namespace

Outcome RunPiped(const std::vector<std::string>& argv, const std::string& input, int timeout_ms,
                 const std::vector<std::string>& env) {
  return RunPiped(argv, std::vector<Piece>{{input, 1}}, timeout_ms, env);
}

Outcome RunPiped(const std::vector<std::string>& argv, const std::vector<Piece>& input, int timeout_ms,
                 const std::vector<std::string>& env) {
  signal(SIGPIPE, SIG_IGN);  // the program may end before reading all its input
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // An in[1] left open here would keep the program from ever seeing the end of its input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    Exec(argv, env);
  }
  close(in[0]);
  // Without closing these write ends, the reads below would never reach end of file.
  close(out[1]);
  close(err[1]);
  // A blocking write could stall the loop past its deadline.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  Outcome run;
  Feeder feeder(input);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool killed = false;
  while (out[0] >= 0 || err[0] >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    short want = (in[1] >= 0 && !feeder.Done()) ? POLLOUT : 0;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], want, 0}};
    // Waits at most 100 ms, so the deadline is checked even when nothing moves; poll skips
    // descriptors of -1.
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
    bool failed = false;
    if (in[1] >= 0 && !feeder.Done() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)))
      failed = !feeder.WriteTo(in[1]);
    // Closing gives the program its end of input; after a failed write the loop still collects
    // output.
    if (in[1] >= 0 && (failed || feeder.Done())) {
      close(in[1]);
      in[1] = -1;
    }
  }
  for (int fd : {in[1], out[0], err[0]})
    if (fd >= 0) close(fd);
  int status = 0;
  rusage usage{};
  // Reaps the child, killed or not, and fills in its usage.
  wait4(pid, &status, 0, &usage);
  run.status = killed ? -1 : status;
  if (RunsWindowsProgram(argv)) {
    run.out = LfLineEnds(run.out);
    run.err = LfLineEnds(run.err);
  }
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_kib = PeakKib(usage);
  return run;
}

Outcome RunProgram(const std::string& input, int timeout_ms) {
  return RunPiped(ProgramCommand(), input, timeout_ms);
}
