// Prints the figures that users feel: writes per screen, processes per try,
// time per try, memory for a huge answer line, time to the first prompt.
// It measures and prints; it asserts nothing about time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "pipes.h"
#include "platform.h"
#include "terminal.h"
#include "transcript.h"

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

// The same bytes as the program writes through pipes, written the most
// straightforward way: std::getline and std::cout, whose tie to std::cin
// flushes a screen before each read. The floor that the console layer is
// measured against. Run as this benchmark's own child (--plain).
int PlainProgram(bool unsynced) {
  if (unsynced) std::ios::sync_with_stdio(false);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char key = 'n';
  do {
    std::cout << text::kBanner << text::kIntro << text::kPrompt;
    std::string line;
    int size = 0;
    for (;;) {
      if (!std::getline(std::cin, line)) line.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 2) {
        std::cout << text::kTooLarge;
      } else if (line.find_first_not_of("0123456789") != std::string::npos) {
        std::cout << text::kInvalid;
      } else {
        size = line.empty() ? 0 : std::stoi(line);
        break;
      }
    }
    std::cout << text::kBanner;
    if (size > 0) {
      int* p = new int[size];
      std::cout << text::kHeader;
      for (int i = 0; i < size; i++) {
        *(p + i) = std::rand() % 100 + 1;
        std::cout << "\n\t\t *(p+" << i << ")\t\t  " << *(p + i) << "\t\t" << (p + i);
      }
      delete[] p;
    }
    std::cout << text::kQuestion;
    int c;
    do {
      c = std::tolower(std::cin.get());
    } while (c != 's' && c != 'n' && c != EOF);
    key = static_cast<char>(c);
  } while (key == 's');
  return 0;
}

struct Case {
  const char* name;
  std::string try_input;  // one try, up to its s
};

// Time per try through pipes, for tries of three kinds, beside the plain
// program fed the same input (the same bytes out, but for the numbers).
void TimePerTry() {
  constexpr int kTries = 10000;
  const std::vector<Case> cases = {
      {"99-element tries", "99\n"},
      {"5-element tries", "5\n"},
      {"invalid lines and empty tries", "abc\n1a\n\n"},
  };
  std::printf("%d tries through pipes, time per try (wall, CPU):\n", kTries);
  for (const Case& c : cases) {
    std::string input;
    for (int i = 1; i < kTries; ++i) input += c.try_input + "s";
    input += c.try_input + "n";
    // The best of three runs each: one run is a fraction of a second, and
    // the pipes' scheduling varies.
    struct Timed {
      Outcome run;
      double wall = 1e9;
      double cpu = 1e9;
    };
    const auto best_of_3 = [&](const std::vector<std::string>& argv, const std::string& in) {
      Timed t;
      for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        t.run = RunPiped(argv, in, 600000);
        t.wall = std::min(t.wall, Seconds(Clock::now() - start));
        t.cpu = std::min(t.cpu, t.run.cpu_seconds);
      }
      return t;
    };
    const Timed velmorast = best_of_3(ProgramCommand(), input);
    const Timed plain = best_of_3({"/proc/self/exe", "--plain"}, input);
    const Timed cat = best_of_3({"cat"}, velmorast.run.out);
    std::printf("  %s (%zu bytes out; the plain program %zu):\n", c.name, velmorast.run.out.size(),
                plain.run.out.size());
    std::printf("    velmorast:         %6.2f us wall, %6.2f us CPU per try\n", velmorast.wall / kTries * 1e6,
                velmorast.cpu / kTries * 1e6);
    std::printf(
        "    plain C++ program: %6.2f us wall, %6.2f us CPU per try  (velmorast / plain: %.2f wall, %.2f "
        "CPU)\n",
        plain.wall / kTries * 1e6, plain.cpu / kTries * 1e6, velmorast.wall / plain.wall,
        velmorast.cpu / plain.cpu);
    std::printf("    cat of the same bytes (floor): %.2f us wall per try\n", cat.wall / kTries * 1e6);
  }
}

// System calls through pipes for 100 tries of 5 elements, counted by strace:
// a screen costs one write, and nothing asks for terminal settings or
// touches the signal mask per write or per question.
void CallsThroughPipes() {
  const std::string file = "/tmp/velmorast-bench-" + std::to_string(getpid()) + "-calls";
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", file};
  for (const auto& w : ProgramCommand()) argv.push_back(w);
  std::string input;
  for (int i = 1; i < 100; ++i) input += "5\ns";
  input += "5\nn";
  RunPiped(argv, input, 120000);
  int writes = 0;
  int settings = 0;
  int masks = 0;
  for (const auto& line : StraceLines(file)) {
    if (line.find("write(1,") != std::string::npos) ++writes;
    if (line.find("ioctl(") != std::string::npos && line.find("TC") != std::string::npos) ++settings;
    if (line.find("rt_sigprocmask(") != std::string::npos) ++masks;
  }
  unlink(file.c_str());
  std::printf(
      "through pipes, 100 tries (200 screens): %d writes to standard output, %d terminal-settings calls, "
      "%d signal-mask calls (in the whole run)\n",
      writes, settings, masks);
}

// System calls per try on a terminal, by name: two sessions under strace,
// of 2 and of 12 tries of 5 elements, so that the start and the end cancel out.
void CallsPerTryOnATerminal() {
  const auto traced = [](int tries) {
    const std::string file = "/tmp/velmorast-bench-" + std::to_string(getpid()) + "-tty";
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", file};
    for (const auto& w : ProgramCommand()) argv.push_back(w);
    {
      Terminal term(argv);
      for (int i = 0; i < tries; ++i) {
        term.WaitUntil([&] { return term.Text().find("desiderata :") != std::string::npos; });
        term.Type("5\r");
        term.WaitForText("vuoi effettuare");
        term.WaitUntil([&] { return InKeyMode(term.Settings()); });
        term.Type(i + 1 < tries ? "s" : "n");
        if (i + 1 < tries)
          term.WaitUntil([&] { return term.Text().find("vuoi effettuare") == std::string::npos; });
      }
      term.WaitExit();
    }
    std::map<std::string, int> calls;
    for (const auto& line : StraceLines(file)) {
      const size_t name = line.find_first_not_of("0123456789 ");
      const size_t paren = line.find('(', name);
      if (name != std::string::npos && paren != std::string::npos &&
          line.find("resumed") == std::string::npos)
        ++calls[line.substr(name, paren - name)];
    }
    unlink(file.c_str());
    return calls;
  };
  const std::map<std::string, int> few = traced(2);
  std::map<std::string, int> many = traced(12);
  int total = 0;
  std::string by_name;
  for (auto& [name, count] : many) {
    const auto in_few = few.find(name);
    count -= in_few == few.end() ? 0 : in_few->second;
    if (count == 0) continue;
    total += count;
    char part[64];
    std::snprintf(part, sizeof part, " %s %.1f", name.c_str(), count / 10.0);
    by_name += part;
  }
  std::printf("system calls per try on a terminal: %.1f  (%s)\n", total / 10.0, by_name.c_str() + 1);
}

// The CPU time (user and system, from wait4) that a command takes on this
// input, with its output to a file or through a pipe to cat.
double CpuSeconds(const std::vector<std::string>& argv, const std::string& input_file, bool to_cat) {
  int ends[2] = {-1, -1};
  pid_t cat = -1;
  if (to_cat) {
    if (pipe(ends) != 0) return -1;
    cat = fork();
    if (cat == 0) {
      dup2(ends[0], 0);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      close(ends[0]);
      close(ends[1]);
      execlp("cat", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[0]);
  }
  const std::string out_file = input_file + ".out";
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(input_file.c_str(), O_RDONLY);
    const int out = to_cat ? ends[1] : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    Exec(argv, {});
  }
  if (to_cat) close(ends[1]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (cat > 0) waitpid(cat, nullptr, 0);
  unlink(out_file.c_str());
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU per try against the plain program (and the plain program without
// sync_with_stdio), the start-up taken away: the median of several runs of
// many tries, less that of one try.
void CpuPerTryAgainstThePlainProgram() {
  constexpr int kTries = 10000;
  constexpr int kRuns = 9;
  const std::vector<Case> cases = {
      {"99 elements", "99\n"},
      {"5 elements", "5\n"},
      {"invalid lines", "abc\n1a\n0\n"},
      {"empty lines", "\n"},
  };
  const std::string base = "/tmp/velmorast-bench-" + std::to_string(getpid());
  const std::vector<std::string> velmorast = ProgramCommand();
  const std::vector<std::string> plain = {"/proc/self/exe", "--plain"};
  const std::vector<std::string> unsynced = {"/proc/self/exe", "--plain-unsynced"};
  std::printf("CPU per try (wait4), start-up taken away, median of %d runs of %d tries:\n", kRuns, kTries);
  for (const Case& c : cases) {
    const auto write_input = [&](const std::string& file, int tries) {
      std::ofstream in(file, std::ios::binary);
      for (int i = 1; i < tries; ++i) in << c.try_input << "s";
      in << c.try_input << "n";
    };
    const std::string many = base + "-many";
    const std::string one = base + "-one";
    write_input(many, kTries);
    write_input(one, 1);
    for (const bool to_cat : {false, true}) {
      const auto per_try = [&](const std::vector<std::string>& argv) {
        std::vector<double> runs;
        for (int i = 0; i < kRuns; ++i)
          runs.push_back(CpuSeconds(argv, many, to_cat) - CpuSeconds(argv, one, to_cat));
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2] / (kTries - 1) * 1e6;
      };
      const double v = per_try(velmorast);
      const double p = per_try(plain);
      const double u = per_try(unsynced);
      std::printf("  %-13s %-12s velmorast %6.2f us, plain %6.2f us (%.2f), plain unsynced %6.2f us (%.2f)\n",
                  c.name, to_cat ? "| cat" : "> file", v, p, v / p, u, v / u);
    }
    unlink(many.c_str());
    unlink(one.c_str());
  }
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

int main(int argc, char* argv[]) {
  if (argc > 1 && std::string(argv[1]) == "--plain") return PlainProgram(false);
  if (argc > 1 && std::string(argv[1]) == "--plain-unsynced") return PlainProgram(true);
  // Each figure line as soon as it is known, also into a file or a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("velmorast benchmark on %s\n", Machine().c_str());
  // With names, only those parts: memory writes processes pipes terminal cpu time start.
  const std::vector<std::pair<const char*, void (*)()>> parts = {{"memory", PeakMemory},
                                                                 {"writes", WritesPerScreen},
                                                                 {"processes", ProcessesPerTry},
                                                                 {"pipes", CallsThroughPipes},
                                                                 {"terminal", CallsPerTryOnATerminal},
                                                                 {"cpu", CpuPerTryAgainstThePlainProgram},
                                                                 {"time", TimePerTry},
                                                                 {"start", TimeToFirstPrompt}};
  for (const auto& [name, part] : parts) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == name;
    if (wanted) part();
  }
  return 0;
}
