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
};

// A look at the running program: once all the input is written and the output
// ends with marker, its peak memory so far is read, then more input is sent.
struct Probe {
  std::string marker;
  std::string then_input;
  long peak_kb = -1;  // VmHWM: the program's own peak since it started
};

// Runs the command line with this standard input; kills it after timeout_ms.
Outcome RunPiped(const std::vector<std::string>& argv, const std::string& input, int timeout_ms = 20000,
                 const std::vector<std::string>& env = {}, Probe* probe = nullptr);
// The program under test, with no arguments.
Outcome RunProgram(const std::string& input, int timeout_ms = 20000);

#endif
