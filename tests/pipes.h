// A program run with pipes for its standard streams: the whole input is
// written, the whole output collected.
#ifndef VELMORAST_TESTS_PIPES_H
#define VELMORAST_TESTS_PIPES_H

#include <string>
#include <vector>

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;         // wait status; -1 if the program had to be killed
  double cpu_seconds = 0;  // user and system time of the program
  long peak_kib = -1;      // its peak resident memory (wait4's ru_maxrss); see RunPiped
};

// Input in pieces, each text written that many times over: a huge input is
// made as it is written and never held whole in memory.
struct Piece {
  std::string text;
  size_t times = 1;
};

// Runs the command line with this standard input; kills it after timeout_ms.
// The peak memory counts what the child had when it was forked from this
// process, before it started the command: keep this process small, and a
// huge input in pieces, when peak_kib matters.
Outcome RunPiped(const std::vector<std::string>& argv, const std::vector<Piece>& input,
                 int timeout_ms = 20000, const std::vector<std::string>& env = {});
Outcome RunPiped(const std::vector<std::string>& argv, const std::string& input, int timeout_ms = 20000,
                 const std::vector<std::string>& env = {});
// The program under test, with no arguments.
Outcome RunProgram(const std::string& input, int timeout_ms = 20000);

#endif
