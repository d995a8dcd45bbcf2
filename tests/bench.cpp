// Prints the figures that users feel: writes per screen, processes per try,
// time per try, memory for a huge answer line, time to the first prompt.
// It measures and prints; it asserts nothing about time.
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pipes.h"
#include "platform.h"
#include "terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Machine() {
  utsname u{};
  uname(&u);
  return std::string(u.sysname) + " " + u.release + " " + u.machine + ", " + ProcessorName() + ", " +
         std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

std::vector<std::string> StraceLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two tries on a terminal under strace: four screens.
std::vector<std::string> TracedSession(const std::string& what) {
  const std::string file = "/tmp/velmorast-bench-" + std::to_string(getpid()) + "-" + what;
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "trace=" + what, "-o", file};
  for (const auto& w : ProgramCommand()) argv.push_back(w);
  {
    Terminal term(argv);
    term.WaitForText("desiderata :");
    term.Type("5\r");
    term.WaitForText("vuoi effettuare");
    term.Type("s");
    term.WaitUntil([&] { return term.Text().find("vuoi effettuare") == std::string::npos; });
    term.WaitForText("desiderata :");
    term.Type("99\r");
    term.WaitForText("vuoi effettuare");
    term.Type("n");
    term.WaitExit();
  }
  std::vector<std::string> lines = StraceLines(file);
  unlink(file.c_str());
  return lines;
}

// The line feed that takes the cursor to a new line after n is a write of
// its own at the end, not part of a screen: counted apart.
void WritesPerScreen() {
  int writes = 0;
  int line_ends = 0;
  for (const auto& line : TracedSession("write")) {
    if (line.find("write(1, \"\\n\", 1)") != std::string::npos)
      ++line_ends;
    else if (line.find("write(1,") != std::string::npos)
      ++writes;
  }
  std::printf(
      "writes to standard output per screen, on a terminal: %.2f  (%d writes, 4 screens; target 1), "
      "and %d for the line end after n\n",
      writes / 4.0, writes, line_ends);
}

void ProcessesPerTry() {
  int started = -1;  // the first execve is the program itself
  for (const auto& line : TracedSession("process")) {
    for (const char* call : {"clone(", "clone3(", "fork(", "vfork(", "execve("})
      if (line.find(call) != std::string::npos && line.find("resumed") == std::string::npos) ++started;
  }
  std::printf("processes started per try: %.1f  (%d in 2 tries; target 0)\n", started / 2.0, started);
}

void TimePerTry() {
  constexpr int kTries = 10000;
  std::string input;
  for (int i = 1; i < kTries; ++i) input += "99\ns";
  input += "99\nn";
  auto start = Clock::now();
  Outcome program = RunProgram(input, 600000);
  double wall = Seconds(Clock::now() - start);
  start = Clock::now();
  Outcome cat = RunPiped({"cat"}, program.out, 600000);
  double cat_wall = Seconds(Clock::now() - start);
  std::printf("%d tries of 99 elements through pipes (%zu bytes out):\n", kTries, program.out.size());
  std::printf("  velmorast: %.1f us wall, %.1f us CPU per try  (%.3f s wall, %.3f s CPU)\n",
              wall / kTries * 1e6, program.cpu_seconds / kTries * 1e6, wall, program.cpu_seconds);
  std::printf("  cat of the same bytes (floor): %.1f us wall, %.1f us CPU per try  (%.3f s wall)\n",
              cat_wall / kTries * 1e6, cat.cpu_seconds / kTries * 1e6, cat_wall);
}

// The line goes in pieces, so that this process, which the child is forked
// from, stays small and the child's peak is the program's own.
long PeakFor(const std::vector<Piece>& line) {
  std::vector<Piece> input = line;
  input.push_back({"\n0\nn"});
  return RunPiped(ProgramCommand(), input, 120000).peak_kib;
}

// Measured first, while this process is small: a child counts what it had
// when it was forked, and `true` shows how much that is.
void PeakMemory() {
  long short_kib = PeakFor({{"123"}});
  long huge_kib = PeakFor({{"9", 64 << 20}});
  long floor_kib = RunPiped({"true"}, "").peak_kib;
  std::printf(
      "peak memory (ru_maxrss): %ld KiB for a short line, %ld KiB for a 64 MiB line  "
      "(difference %ld KiB; target under 1024; `true` started the same way: %ld KiB)\n",
      short_kib, huge_kib, huge_kib - short_kib, floor_kib);
}

void TimeToFirstPrompt() {
  std::vector<double> times;
  for (int i = 0; i < 20; ++i) {
    auto start = Clock::now();
    Terminal term;
    term.WaitForText("desiderata :");
    times.push_back(Seconds(Clock::now() - start) * 1e3);
  }
  std::sort(times.begin(), times.end());
  std::printf("time from start to the first prompt on a terminal: median %.2f ms, best %.2f ms (20 starts)\n",
              times[times.size() / 2], times.front());
}

}  // namespace

int main() {
  std::printf("velmorast benchmark on %s\n", Machine().c_str());
  std::fflush(stdout);
  PeakMemory();
  WritesPerScreen();
  ProcessesPerTry();
  TimePerTry();
  TimeToFirstPrompt();
  return 0;
}
