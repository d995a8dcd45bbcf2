// The edges of a run: every signal, an odd parent, a full or closed output, a
// non-blocking or seekable input, a terminal that cannot clear. However the
// program ends, the terminal is given back as it was and nothing is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "pipes.h"
#include "platform.h"
#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

// The program started by the launcher with these options.
std::vector<std::string> Launched(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {VELMORAST_LAUNCH};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  for (const auto& w : ProgramCommand()) argv.push_back(w);
  return argv;
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "velmorast-" + name + "-" + std::to_string(getpid());
}

// --- Processes, as /proc shows them ----------------------------------------

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> pids;
  for (pid_t child; children >> child;) pids.push_back(child);
  return pids;
}

std::string NameOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// R, S, T (stopped), Z (ended, not yet reaped)...; 0 once it is gone.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : 0;
}

bool Ended(pid_t pid) {
  const char state = StateOf(pid);
  return state == 0 || state == 'Z';
}

// The process has a handler for that signal.
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// --- Signals -------------------------------------------------------------

struct EndingSignal {
  int number;
  const char* name;
};

void PrintTo(const EndingSignal& s, std::ostream* os) { *os << s.name; }

// The signal's short name, as the C library gives it.
std::string ShortName(int signal) {
#ifdef SIGRTMIN
  if (signal == SIGRTMIN) return "RTMIN";
  if (signal == SIGRTMAX) return "RTMAX";
  if (signal > SIGRTMIN && signal < SIGRTMAX) return "RTMIN_" + std::to_string(signal - SIGRTMIN);
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  if (const char* name = sigabbrev_np(signal)) return name;
#elif defined(__APPLE__)
  if (signal > 0 && signal < NSIG) {
    std::string name = sys_signame[signal];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }
#endif
  return "SIGNAL_" + std::to_string(signal);
}

// Every signal the system has whose default action ends a process, not only
// those the program knows: SIGKILL aside (nothing can give the terminal back
// after it), and those that stop, continue or are ignored by default. The
// numbers that the C library keeps for itself, between the classic signals
// and SIGRTMIN, are none of a program's.
std::vector<EndingSignal> EndingSignals() {
  const std::vector<int> not_ending = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU,
                                       SIGCONT, SIGCHLD, SIGURG,  SIGWINCH};
#ifdef SIGRTMIN
  const int last = SIGRTMAX;
#else
  const int last = NSIG - 1;
#endif
  static std::vector<std::string> names;  // the test names point into it
  std::vector<EndingSignal> all;
  names.reserve(static_cast<size_t>(last) + 1);
  for (int s = 1; s <= last; ++s) {
#ifdef SIGRTMIN
    if (s > 31 && s < SIGRTMIN) continue;
#endif
    if (std::find(not_ending.begin(), not_ending.end(), s) != not_ending.end()) continue;
#ifdef SIGINFO
    if (s == SIGINFO) continue;  // ignored by default on the BSDs
#endif
    names.push_back(ShortName(s));
    all.push_back({s, names.back().c_str()});
  }
  return all;
}

class SignalAtTheQuestion : public ::testing::TestWithParam<EndingSignal> {};

// Sent while the key is awaited: the terminal comes back first, then the
// program ends by that very signal, as it would without any handler.
TEST_P(SignalAtTheQuestion, GivesTheTerminalBackAndEndsByThatSignal) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios before = term.Settings();
  ToTheQuestion(term);
  kill(term.Pid(), GetParam().number);
  const int status = term.WaitExit();
  ASSERT_TRUE(EndedBy(status, GetParam().number));
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, SignalAtTheQuestion, ::testing::ValuesIn(EndingSignals()),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) {
                           return std::string(info.param.name);
                         });

// A signal ignored by whoever started the program stays ignored.
TEST(Signals, IgnoredByTheParentStayIgnored) {
  Terminal term(Launched({"--ignore", std::to_string(SIGUSR1), "--ignore", std::to_string(SIGTERM)}));
  ToTheQuestion(term);
  kill(term.Pid(), SIGUSR1);
  kill(term.Pid(), SIGTERM);
  term.Settle(300);
  ASSERT_TRUE(term.Running());
  EXPECT_TRUE(InKeyMode(term.Settings()));
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

struct Orphaned {
  const char* name;
  std::vector<std::string> argv;
};

void PrintTo(const Orphaned& o, std::ostream* os) { *os << o.name; }

std::vector<Orphaned> OrphanedGroups() {
  std::string command;
  command += ShellWords(ProgramCommand());
  return {
      {"SessionLeader", ProgramCommand()},
      // tmux new 'velmorast; read', xterm -e sh -c '...', ssh -t host '...'.
      {"ChildOfAShellLeadingTheSession", {"/bin/sh", "-c", command + "; exit $?"}},
  };
}

class OrphanedGroup : public ::testing::TestWithParam<Orphaned> {};

// Started directly by a terminal (tmux new-session, xterm -e, ssh -t), or by
// a shell that leads the session, the program's group is orphaned: the
// system discards the stop of Ctrl-Z and no SIGCONT follows. The wait must go
// on without echo and without Enter, and the terminal is never given back for
// an instant in between.
TEST_P(OrphanedGroup, CtrlZThatCannotStopKeepsTheKeyMode) {
  Terminal term(GetParam().argv);
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios before = term.Settings();
  ToTheQuestion(term);
  for (int i = 0; i < 3; ++i) {
    term.Type("\x1a");
    term.Settle(200);
    ASSERT_TRUE(term.Running());
    EXPECT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); })) << "line mode after Ctrl-Z " << i;
  }
  // A key typed right after Ctrl-Z, at delays from 0 to 1 ms, three times
  // over: never echoed.
  constexpr int kTries = 300;
  const size_t echoed_from = term.Output().size();
  for (int i = 0; i < kTries; ++i) {
    term.Type("\x1a");
    usleep(static_cast<useconds_t>((i % 100) * 10));
    term.Type("y");
  }
  term.Settle();
  EXPECT_EQ(term.Output().find_first_of("y^", echoed_from), std::string::npos)
      << "of " << kTries << " keys typed right after Ctrl-Z: " << Visible(term.Output().substr(echoed_from));
  term.Type("n");  // no Enter
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

INSTANTIATE_TEST_SUITE_P(Starts, OrphanedGroup, ::testing::ValuesIn(OrphanedGroups()),
                         [](const ::testing::TestParamInfo<Orphaned>& info) {
                           return std::string(info.param.name);
                         });

// A SIGCONT to a program that was never stopped: nothing to redraw.
TEST(Signals, ContinueWithoutAStopRedrawsNothing) {
  for (const bool at_the_question : {false, true}) {
    SCOPED_TRACE(at_the_question ? "at the question" : "at the size prompt");
    Terminal term;
    ASSERT_TRUE(term.WaitForText("desiderata :"));
    if (at_the_question) ToTheQuestion(term);
    term.Settle();
    const std::string drawn = term.Output();
    constexpr int kSignals = 20;
    for (int i = 0; i < kSignals; ++i) {
      kill(term.Pid(), SIGCONT);
      usleep(5000);
    }
    term.Settle(300);
    const std::string shown = at_the_question ? "vuoi effettuare" : "desiderata :";
    EXPECT_EQ(Count(term.Output(), shown), 1u) << "printed again after " << kSignals << " SIGCONT";
    EXPECT_EQ(Visible(term.Output()), Visible(drawn));
    if (at_the_question) {
      EXPECT_TRUE(InKeyMode(term.Settings()));
    }
    term.Type(at_the_question ? "n" : "0" + kEnter + "n");
    const int status = term.WaitExit();
    ASSERT_TRUE(ExitedWith(status, 0));
  }
}

// --- As process 1 ----------------------------------------------------------

struct InitSignal {
  const char* name;
  int number;
  std::string typed;  // the key that sends it; empty: sent with kill
};

void PrintTo(const InitSignal& s, std::ostream* os) { *os << s.name; }

class AsProcess1 : public ::testing::TestWithParam<InitSignal> {};

// Why the program cannot be started as process 1 of a new namespace here;
// empty where it can (as root, as CI runs).
std::string NoPidNamespace() {
  if (access("/usr/bin/unshare", X_OK) != 0) return "needs /usr/bin/unshare (util-linux)";
  const Outcome probe = RunPiped({"/usr/bin/unshare", "--pid", "--fork", "/bin/true"}, "");
  if (probe.status == -1 || !WIFEXITED(probe.status) || WEXITSTATUS(probe.status) != 0)
    return "unshare --pid --fork is not allowed here (it needs root): " + probe.err;
  return "";
}

// unshare waits for its child with SIGINT and SIGTERM blocked, and ends with
// the child's status.
std::vector<std::string> AsInit() {
  std::vector<std::string> argv = {"/usr/bin/unshare", "--pid", "--fork"};
  for (const auto& w : ProgramCommand()) argv.push_back(w);
  return argv;
}

// The child of that process which is process 1 of a namespace of its own
// (as this process sees its pid); 0 if there is none yet.
pid_t InitChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  for (pid_t child; children >> child;) {
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("NSpid:", 0) != 0) continue;
      std::istringstream ids(line.substr(6));
      std::vector<long> pids;
      for (long id; ids >> id;) pids.push_back(id);
      if (pids.size() > 1 && pids.back() == 1) return child;
    }
  }
  return 0;
}

// `docker run -it image velmorast` without --init: process 1 ignores a
// signal that has no handler, so the one re-raised after giving the terminal
// back does not end it. The program ends anyway, with the status a shell
// gives for that signal, the terminal given back.
TEST_P(AsProcess1, ASignalThatEndsTheProgramStillEndsIt) {
  const std::string why = NoPidNamespace();
  if (!why.empty()) GTEST_SKIP() << why;
  Terminal term(AsInit());
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios before = term.Settings();
  ToTheQuestion(term);
  if (GetParam().typed.empty()) {
    const pid_t program = InitChildOf(term.Pid());
    ASSERT_GT(program, 0) << "no child of unshare in /proc";
    kill(program, GetParam().number);
  } else {
    term.Type(GetParam().typed);
  }
  const int status = term.WaitExit();
  ASSERT_TRUE(status != -1) << "still running after " << GetParam().name << "; the screen:\n" << term.Text();
  ASSERT_TRUE(ExitedWith(status, 128 + GetParam().number));
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, AsProcess1,
                         ::testing::Values(InitSignal{"CtrlC", SIGINT, "\x03"}, InitSignal{"INT", SIGINT, ""},
                                           InitSignal{"TERM", SIGTERM, ""}, InitSignal{"HUP", SIGHUP, ""},
                                           InitSignal{"QUIT", SIGQUIT, ""}),
                         [](const ::testing::TestParamInfo<InitSignal>& info) {
                           return std::string(info.param.name);
                         });

// `docker stop` on `docker run -i image velmorast`, its input a pipe and no
// terminal to give back: SIGTERM still ends process 1, with status 143.
TEST(AsProcess1Keys, SigtermEndsItWithInputFromAPipe) {
  const std::string why = NoPidNamespace();
  if (!why.empty()) GTEST_SKIP() << why;
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "needs bash";
  std::string command;
  command += ShellWords(AsInit());
  command += "< <(sleep 30) > /dev/null; echo \"status $?\"; sleep 30";
  Terminal term({"/bin/bash", "-c", command});
  // Among the shell's children is unshare, whose child is the program.
  pid_t program = 0;
  ASSERT_TRUE(term.WaitUntil([&] {
    std::ifstream children("/proc/" + std::to_string(term.Pid()) + "/task/" + std::to_string(term.Pid()) +
                           "/children");
    for (pid_t child; children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      if (comm >> name && name == "unshare") program = InitChildOf(child);
    }
    return program > 0;
  }));
  // Before its handler, process 1 would ignore SIGTERM.
  ASSERT_TRUE(term.WaitUntil([&] { return Catches(program, SIGTERM); })) << "no handler for SIGTERM";
  kill(program, SIGTERM);
  EXPECT_TRUE(term.WaitForText("status 143")) << term.Text();
}

// Ctrl-Z cannot stop process 1: the key wait goes on without echo.
TEST(AsProcess1Keys, CtrlZKeepsTheKeyMode) {
  const std::string why = NoPidNamespace();
  if (!why.empty()) GTEST_SKIP() << why;
  Terminal term(AsInit());
  ToTheQuestion(term);
  term.Type("\x1a");
  term.Settle(200);
  term.Type("x");
  term.Settle();
  EXPECT_TRUE(InKeyMode(term.Settings()));
  EXPECT_EQ(term.Text().find("? x"), std::string::npos) << "a key is echoed";
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

// Stopped by SIGSTOP between two key waits, then continued after someone
// set the terminal back to normal: the next wait is without echo again. The
// gap between two waits is short: many rounds.
TEST(Signals, StoppedBetweenTwoKeyWaitsTheKeyModeComesBack) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios cooked = term.Settings();
  ToTheQuestion(term);
  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    term.Type(std::string(50, 'x'));
    usleep(static_cast<useconds_t>(40 * (round % 15)));  // somewhere in the middle of the keys
    kill(term.Pid(), SIGSTOP);
    ASSERT_TRUE(term.WaitStopped());
    term.SetSettings(cooked);
    kill(term.Pid(), SIGCONT);
    term.Type("x");
    ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }))
        << "line mode after round " << round << " of " << kRounds;
  }
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(Exited(status));
  EXPECT_TRUE(SameSettings(cooked, term.Settings()));
}

// A SIGCONT just as the key is read must not switch the key mode on again
// after the terminal has been given back. A race: tried many times.
TEST(Signals, ContinueSignalsAroundTheLastKeyNeverLeaveTheKeyMode) {
  constexpr int kTries = 40;
  int raw_after_exit = 0;
  // LeakSanitizer's check at exit stops the program's threads with ptrace,
  // which a storm of SIGCONT keeps from finishing: it is not what is tested.
  TerminalOptions options;
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  for (int t = 0; t < kTries; ++t) {
    Terminal term(options);
    ASSERT_TRUE(term.WaitForText("desiderata :"));
    const termios before = term.Settings();
    ToTheQuestion(term);
    term.Type("n");
    for (int i = 0; i < 5000 && term.Running(); ++i) {
      kill(term.Pid(), SIGCONT);
      if (i % 16 == 0) usleep(50);
    }
    const int status = term.WaitExit();
    ASSERT_TRUE(Exited(status));
    if (!SameSettings(before, term.Settings())) ++raw_after_exit;
  }
  std::printf("SIGCONT storms around the last key: %d tries, %d left the terminal changed\n", kTries,
              raw_after_exit);
  EXPECT_EQ(raw_after_exit, 0) << "of " << kTries << " tries";
}

// --- Job control under a shell -------------------------------------------

class UnderAShell : public ::testing::Test {
 protected:
  virtual std::vector<std::string> Shell() const { return {"/bin/dash", "-i"}; }
  void SetUp() override {
    if (access(Shell()[0].c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << Shell()[0];
    TerminalOptions options;
    options.env = {"PS1=$ ", "ENV="};
    term_ = std::make_unique<Terminal>(Shell(), options);
    ASSERT_TRUE(term_->WaitForText("$"));
    shell_ = term_->Settings();
  }
  void TearDown() override {
    if (term_ && term_->Running()) kill(term_->Pid(), SIGKILL);
  }
  // The command as a job of the shell, up to the size prompt.
  void Start(const std::vector<std::string>& argv = ProgramCommand()) {
    std::string command;
    command += ShellWords(argv);
    term_->Type(command + kEnter);
    ASSERT_TRUE(term_->WaitForText("desiderata :"));
  }
  // Waits for the shell's prompt, written after what came from there on:
  // the shell reads again, with its own settings on the terminal.
  void WaitForPrompt(size_t from) {
    ASSERT_TRUE(term_->WaitUntil([&] {
      const std::string& out = term_->Output();
      return out.size() >= from + 2 && out.compare(out.size() - 2, 2, "$ ") == 0;
    })) << Visible(term_->Output().substr(from));
  }
  void Suspend() {
    const size_t from = term_->Output().size();
    term_->Type("\x1a");
    ASSERT_TRUE(term_->WaitForText("Stopped")) << term_->Text();
    WaitForPrompt(from);
    term_->Settle();
  }
  // Ctrl-Z, the shell's own lines, then fg.
  void SuspendAndResume() {
    Suspend();
    term_->Type("fg" + kEnter);
  }
  std::unique_ptr<Terminal> term_;
  termios shell_{};
};

// Ends with the screen's last row being the size prompt, reprinted once.
::testing::AssertionResult PromptReprinted(const Terminal& term) {
  const std::string prompt_row = "\n        inserisci la dimensione desiderata :";
  const std::string text = term.Text();
  if (text.size() > prompt_row.size() &&
      text.compare(text.size() - prompt_row.size(), std::string::npos, prompt_row) == 0 &&
      Count(text, "desiderata :") == 2)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no prompt on the last row:\n" << text;
}

// After fg the shell's lines are gone: the screen is again exactly what the
// program drew, with the cursor after the question.
TEST_F(UnderAShell, AfterFgTheQuestionIsOnTheScreenAgain) {
  Start();
  ToTheQuestion(*term_, "3");
  ExpectSecondScreen(*term_, 3);
  const std::string drawn = term_->Text();
  SuspendAndResume();
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Text() == drawn; })) << term_->Text();
  ExpectSecondScreen(*term_, 3);
  ASSERT_TRUE(term_->WaitUntil([&] { return InKeyMode(term_->Settings()); }));
  term_->Type("s");
  ASSERT_TRUE(term_->WaitForText("desiderata :"));
}

// At the size prompt the terminal's line editing holds the answer: after fg
// the prompt is printed again on a new line, and a size can be typed.
TEST_F(UnderAShell, AfterFgAtThePromptThePromptIsPrintedAgain) {
  Start();
  SuspendAndResume();
  ASSERT_TRUE(term_->WaitUntil([&] { return static_cast<bool>(PromptReprinted(*term_)); }))
      << PromptReprinted(*term_).message();
  EXPECT_EQ(term_->Cursor().col, 45);
  term_->Type("2" + kEnter);
  ExpectSecondScreen(*term_, 2);
}

class StoppedBeforeTheRead : public UnderAShell, public ::testing::WithParamInterface<std::string> {
 protected:
  // The program, with Ctrl-Z (and the input it throws away) injected
  // between the wait that saw the input and the read of it.
  void StartStopping() {
    std::vector<std::string> argv = {"env", std::string("LD_PRELOAD=") + STOP_BEFORE_READ_LIBRARY,
                                     "ASAN_OPTIONS=verify_asan_link_order=0",
                                     "STOP_BEFORE_READ=" + GetParam()};
    for (const auto& w : ProgramCommand()) argv.push_back(w);
    Start(argv);
  }
};

// A key or Enter, then Ctrl-Z at once: the terminal drops the key, and after
// fg the screen comes back without waiting for another key.
TEST_P(StoppedBeforeTheRead, IsRedrawnAfterFg) {
  if (NoPreloading() != nullptr) GTEST_SKIP() << NoPreloading();
  StartStopping();
  if (GetParam() == "keys") {
    ToTheQuestion(*term_, "3");
    const std::string drawn = term_->Text();
    const size_t from = term_->Output().size();
    term_->Type("s");
    ASSERT_TRUE(term_->WaitForText("Stopped")) << term_->Text();
    WaitForPrompt(from);
    term_->Type("fg" + kEnter);
    ASSERT_TRUE(term_->WaitUntil([&] { return term_->Text() == drawn; })) << term_->Text();
    ASSERT_TRUE(term_->WaitUntil([&] { return InKeyMode(term_->Settings()); }));
    term_->Type("s");
    ASSERT_TRUE(term_->WaitUntil([&] { return Count(term_->Text(), "desiderata :") == 1; })) << term_->Text();
  } else {
    const size_t from = term_->Output().size();
    term_->Type("3" + kEnter);
    ASSERT_TRUE(term_->WaitForText("Stopped")) << term_->Text();
    WaitForPrompt(from);
    term_->Type("fg" + kEnter);
    ASSERT_TRUE(term_->WaitUntil([&] { return static_cast<bool>(PromptReprinted(*term_)); }))
        << PromptReprinted(*term_).message();
    term_->Type("2" + kEnter);
    ExpectSecondScreen(*term_, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, StoppedBeforeTheRead, ::testing::Values("keys", "line"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// In the background the program leaves the shell's screen alone; the read
// that stops it (SIGTTIN) must not keep it from answering fg.
TEST_F(UnderAShell, BgThenFgAtThePromptPrintsThePromptOnlyAfterFg) {
  Start();
  Suspend();
  term_->Type("bg" + kEnter);
  term_->Settle(300);
  EXPECT_EQ(Count(term_->Text(), "desiderata :"), 1) << "drawn over the shell:\n" << term_->Text();
  term_->Type("echo typed" + kEnter);  // the job reads, and is stopped by SIGTTIN
  term_->Settle(300);
  term_->Type("fg" + kEnter);
  EXPECT_TRUE(term_->WaitUntil([&] { return static_cast<bool>(PromptReprinted(*term_)); }))
      << PromptReprinted(*term_).message();
  term_->Type("2" + kEnter);
  ExpectSecondScreen(*term_, 2);
}

// `stty tostop`, then the program started in the background: its first
// write stops it before anything shows. After fg that write draws the whole
// screen, and the prompt is not printed a second time.
TEST_F(UnderAShell, WithTostopABackgroundStartDrawsThePromptOnceAfterFg) {
  std::string command;
  command += ShellWords(ProgramCommand());
  term_->Type("stty tostop; " + command + "&" + kEnter);
  ASSERT_TRUE(term_->WaitUntil([&] {
    for (pid_t child : ChildrenOf(term_->Pid()))
      if (StateOf(child) == 'T') return true;
    return false;
  })) << "the job was not stopped";
  term_->Type(kEnter);  // the shell reports the stop at its next prompt
  ASSERT_TRUE(term_->WaitForText("Stopped")) << term_->Text();
  EXPECT_EQ(Count(term_->Output(), "desiderata :"), 0u) << "written in the background";
  term_->Type("fg" + kEnter);
  ASSERT_TRUE(term_->WaitForText("desiderata :")) << term_->Text();
  term_->Settle(300);
  EXPECT_EQ(Count(term_->Output(), "desiderata :"), 1u) << Visible(term_->Output());
  ExpectScreen(*term_, FirstScreen());
  term_->Type("2" + kEnter);
  ExpectSecondScreen(*term_, 2);
}

// `kill %1` on the job stopped at the question (bash sends SIGTERM, then
// SIGCONT): it ends, and the shell keeps its own settings.
TEST_F(UnderAShell, AJobStoppedAtTheQuestionCanBeKilled) {
  Start();
  ToTheQuestion(*term_, "2");
  const pid_t job = term_->ForegroundGroup();
  ASSERT_GT(job, 0);
  Suspend();
  term_->Type("kill %1; kill -CONT %1" + kEnter);
  ASSERT_TRUE(term_->WaitUntil([&] { return Ended(job); })) << term_->Text();
  term_->Type("jobs" + kEnter);
  EXPECT_TRUE(term_->WaitForText("Terminated")) << term_->Text();
  term_->Settle();
  EXPECT_TRUE(SameSettings(shell_, term_->Settings()));
}

// A parent that ignores SIGTTOU lets a background job change the terminal:
// after bg the program must still leave the shell's terminal and screen alone.
TEST_F(UnderAShell, WithSigttouIgnoredABackgroundJobLeavesTheShellsTerminalAlone) {
  Start(Launched({"--ignore", std::to_string(SIGTTOU)}));
  ToTheQuestion(*term_, "2");
  Suspend();
  const size_t questions = Count(term_->Output(), "vuoi effettuare");
  term_->Type("bg" + kEnter);
  term_->Settle(300);
  EXPECT_TRUE(SameSettings(shell_, term_->Settings()));
  EXPECT_EQ(Count(term_->Output(), "vuoi effettuare"), questions) << "redrawn over the shell";
  term_->Type("fg" + kEnter);
  // The question is on the screen from before: wait for it drawn again.
  ASSERT_TRUE(term_->WaitUntil([&] { return Count(term_->Output(), "vuoi effettuare") > questions; }))
      << term_->Text();
  ExpectSecondScreen(*term_, 2);
  ASSERT_TRUE(term_->WaitUntil([&] { return InKeyMode(term_->Settings()); }));
  term_->Type("n");
  ASSERT_TRUE(term_->WaitUntil([&] { return SameSettings(shell_, term_->Settings()); }));
}

// SIGCONT blocked in the mask inherited from the parent: fg must still bring
// the question back on the screen.
TEST_F(UnderAShell, WithSigcontBlockedByTheParentFgStillRedraws) {
  Start(Launched({"--block", std::to_string(SIGCONT)}));
  ToTheQuestion(*term_, "3");
  ExpectSecondScreen(*term_, 3);
  const std::string drawn = term_->Text();
  SuspendAndResume();
  EXPECT_TRUE(term_->WaitUntil([&] { return term_->Text() == drawn; })) << term_->Text();
}

// bash's fg sends no SIGCONT to a job that bg has already started again:
// the program must see by itself that the terminal is its own again.
class UnderBash : public UnderAShell {
 protected:
  std::vector<std::string> Shell() const override { return {"/bin/bash", "--norc", "--noprofile", "-i"}; }
};

TEST_F(UnderBash, CtrlZBgThenFgRedrawsTheQuestionAndTakesTheKeyModeBack) {
  Start();
  ToTheQuestion(*term_, "2");
  ExpectSecondScreen(*term_, 2);
  const std::string drawn = term_->Text();
  // Whether bash or the program reads first what is typed in the background
  // is a race: several rounds.
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    term_->Type("xxxx");  // ignored keys first
    term_->Settle(100);
    Suspend();
    const size_t from = term_->Output().size();
    term_->Type("bg" + kEnter);
    WaitForPrompt(from);
    term_->Settle(200);
    EXPECT_TRUE(SameSettings(shell_, term_->Settings())) << "changed in the background";
    term_->Type("fg" + kEnter);
    ASSERT_TRUE(term_->WaitUntil([&] { return term_->Text() == drawn; })) << term_->Text();
    ASSERT_TRUE(term_->WaitUntil([&] { return InKeyMode(term_->Settings()); }));
  }
  term_->Type("n");
  EXPECT_TRUE(term_->WaitUntil([&] { return SameSettings(shell_, term_->Settings()); }));
}

// Stopped by SIGSTOP in the key mode, then sent on in the background: the
// shell's terminal is the shell's, even when a signal then ends the program.
TEST_F(UnderBash, StoppedBySigstopThenBgLeavesTheShellsTerminalAlone) {
  Start();
  ToTheQuestion(*term_, "2");
  const pid_t job = term_->ForegroundGroup();
  ASSERT_GT(job, 0);
  size_t from = term_->Output().size();
  kill(-job, SIGSTOP);
  ASSERT_TRUE(term_->WaitForText("Stopped")) << term_->Text();
  WaitForPrompt(from);
  term_->Settle();
  const termios readline = term_->Settings();
  from = term_->Output().size();
  term_->Type("bg" + kEnter);
  WaitForPrompt(from);
  term_->Settle(300);
  term_->Type("x");
  term_->Settle(300);
  EXPECT_TRUE(SameSettings(readline, term_->Settings())) << "changed in the background";
  kill(-job, SIGTERM);
  ASSERT_TRUE(term_->WaitUntil([&] { return Ended(job); })) << "still running after SIGTERM";
  term_->Settle(300);
  EXPECT_TRUE(SameSettings(readline, term_->Settings())) << "changed by the ending signal";
}

// --- Output that blocks or fails ------------------------------------------

// Ctrl-S stops the terminal's output: the screen's one write blocks, and
// signals arrive meanwhile. After Ctrl-Q the whole screen is there.
TEST(Output, AWriteBlockedByCtrlSAndInterruptedIsFinished) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  // Without echo: held back with the output, the echo of the size comes out
  // on Ctrl-Q before the screen or after it, as the terminal's driver runs.
  termios no_echo = term.Settings();
  no_echo.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  term.SetSettings(no_echo);
  term.Type("\x13");  // Ctrl-S
  term.Type("7" + kEnter);
  if (AsleepIn(term.Pid()).seen) {
    ASSERT_TRUE(term.WaitUntil([&] {
      const Asleep asleep = AsleepIn(term.Pid());
      return asleep.call == SYS_write && !asleep.args.empty() && asleep.args[0] == STDOUT_FILENO;
    })) << "the write did not block";
  }
  term.Settle(200);
  EXPECT_EQ(term.Text().find("*(p+"), std::string::npos) << "the output was not stopped";
  for (int i = 0; i < 5; ++i) {
    kill(term.Pid(), SIGCONT);
    usleep(20000);
  }
  term.Type("\x11");  // Ctrl-Q
  ExpectSecondScreen(term, 7);
  term.Type("s");
  ASSERT_TRUE(term.WaitForText("desiderata :")) << "the output stream failed for good";
}

// Only a terminal gets the line feed at the end: written to a file from a
// terminal, the output is the program's texts, byte for byte.
TEST(Output, ToAFileFromATerminalIsTheTextsAlone) {
  const std::string file = TempPath("out");
  Terminal term(Launched({"--stdout", file}));
  const auto written = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  ASSERT_TRUE(term.WaitUntil([&] { return written().find("desiderata :") != std::string::npos; }));
  term.Type("2" + kEnter);
  ASSERT_TRUE(term.WaitUntil([&] { return written().find("vuoi effettuare") != std::string::npos; }));
  term.Type("n");
  const int status = term.WaitExit();
  const std::string out = written();
  std::remove(file.c_str());
  ASSERT_TRUE(Exited(status));
  const Match m = MatchPattern(FirstScreen() + SecondScreen(2), out);
  EXPECT_TRUE(m.ok) << m.why;
}

struct FailedOutput {
  const char* name;
  std::vector<std::string> options;  // for the launcher
  int error;                         // the errno that the message names; 0: ended by signal
  int signal;
};

void PrintTo(const FailedOutput& f, std::ostream* os) { *os << f.name; }

std::vector<FailedOutput> FailedOutputs() {
  return {
      {"DevFull", {"--stdout", "/dev/full"}, ENOSPC, 0},
      {"Closed", {"--close-stdout"}, EBADF, 0},
      {"BrokenPipeWithSigpipeIgnored", {"--ignore", std::to_string(SIGPIPE), "--broken-pipe"}, EPIPE, 0},
      {"BrokenPipe", {"--broken-pipe"}, 0, SIGPIPE},
  };
}

class OutputThatFails : public ::testing::TestWithParam<FailedOutput> {};

// Everything lost must not look like success: one line on stderr naming the
// cause and status 1. A filter whose reader has gone ends quietly by SIGPIPE.
TEST_P(OutputThatFails, IsReportedAndEndsTheProgram) {
  const Outcome run = RunPiped(Launched(GetParam().options), "5\nn");
  ASSERT_NE(run.status, -1) << "the program did not end";
  if (GetParam().signal != 0) {
    ASSERT_TRUE(EndedBy(run.status, GetParam().signal));
    EXPECT_EQ(run.err, "");
    return;
  }
  ASSERT_TRUE(ExitedWith(run.status, 1));
  EXPECT_EQ(run.err, std::string("velmorast: impossibile scrivere sull'uscita standard: ") +
                         strerror(GetParam().error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputThatFails, ::testing::ValuesIn(FailedOutputs()),
                         [](const ::testing::TestParamInfo<FailedOutput>& info) {
                           return std::string(info.param.name);
                         });

struct FailedInput {
  const char* name;
  const char* redirection;  // for the shell
  int error;                // the errno that the message names
};

void PrintTo(const FailedInput& f, std::ostream* os) { *os << f.name; }

class InputThatFails : public ::testing::TestWithParam<FailedInput> {};

// A read that fails is not the end of the input: one line on stderr naming
// the cause and status 1, as `cat` does.
TEST_P(InputThatFails, IsReportedAndEndsTheProgram) {
  const std::string command = "exec " + ShellWords(ProgramCommand()) + " " + GetParam().redirection;
  const Outcome run = RunPiped({"/bin/sh", "-c", command}, "");
  ASSERT_NE(run.status, -1) << "the program did not end";
  ASSERT_TRUE(ExitedWith(run.status, 1)) << run.err;
  EXPECT_EQ(run.err, std::string("velmorast: impossibile leggere dall'ingresso standard: ") +
                         strerror(GetParam().error) + "\n");
  EXPECT_NE(run.out.find("desiderata :"), std::string::npos) << Visible(run.out);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputThatFails,
                         ::testing::Values(FailedInput{"Directory", "< /", EISDIR},
                                           FailedInput{"Closed", "<&-", EBADF}),
                         [](const ::testing::TestParamInfo<FailedInput>& info) {
                           return std::string(info.param.name);
                         });

struct LeftReader {
  const char* name;
  bool as_process_1;  // `docker run -i image velmorast < tries | head`, without --init
};

void PrintTo(const LeftReader& r, std::ostream* os) { *os << r.name; }

class ReaderThatLeft : public ::testing::TestWithParam<LeftReader> {};

// `velmorast < tries.txt | head -c 100`: the program ends as every Unix
// filter whose reader has gone, by SIGPIPE, with nothing on stderr (status
// 141 in the shell). As process 1, which ignores that signal, it ends all the
// same, with the same status. The output is far larger than a pipe holds, so
// a write comes after head has gone.
TEST_P(ReaderThatLeft, EndsItQuietlyWithStatus141) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "needs bash";
  // Through the launcher, which gives SIGPIPE back its default action.
  std::vector<std::string> program = {VELMORAST_LAUNCH, "--"};
  if (GetParam().as_process_1) {
    const std::string why = NoPidNamespace();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const auto& w : AsInit()) program.push_back(w);
  } else {
    for (const auto& w : ProgramCommand()) program.push_back(w);
  }
  const std::string file = TempPath("tries");
  {
    std::ofstream tries(file, std::ios::binary);
    for (int i = 0; i < 200; ++i) tries << "99\ns";
    tries << "99\nn";
  }
  std::vector<std::string> argv = {
      "/bin/bash", "-c", "\"$@\" < '" + file + "' | head -c 100 >/dev/null; echo \"status ${PIPESTATUS[0]}\"",
      "bash"};
  argv.insert(argv.end(), program.begin(), program.end());
  const Outcome run = RunPiped(argv, "");
  std::remove(file.c_str());
  ASSERT_TRUE(Exited(run.status));
  EXPECT_EQ(run.out, "status 141\n");
  EXPECT_EQ(run.err, "");
}

// Not among the Outputs: Windows has no SIGPIPE, and there a reader gone is a
// failed write, reported with status 1.
INSTANTIATE_TEST_SUITE_P(Sigpipe, ReaderThatLeft,
                         ::testing::Values(LeftReader{"Filter", false}, LeftReader{"AsProcess1", true}),
                         [](const ::testing::TestParamInfo<LeftReader>& info) {
                           return std::string(info.param.name);
                         });

// The write fails while the key mode is on (a file size limit reached by the
// table): the terminal comes back, whether the limit's signal ends the
// program or, ignored, the write fails.
TEST(Output, FileSizeLimitAtTheQuestionGivesTheTerminalBack) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ default");
    const std::string file = TempPath("limit");
    std::vector<std::string> options = {"--file-limit", "1000", "--stdout", file};
    if (ignored) options.insert(options.begin(), {"--ignore", std::to_string(SIGXFSZ)});
    Terminal term(Launched(options));
    ASSERT_TRUE(term.WaitUntil([&] { return std::ifstream(file).peek() != EOF; }));
    const termios before = term.Settings();
    term.Type("99" + kEnter);
    const int status = term.WaitExit();
    std::remove(file.c_str());
    ASSERT_NE(status, -1);
    if (ignored) {
      ASSERT_TRUE(ExitedWith(status, 1));
      EXPECT_NE(term.Text().find("impossibile scrivere sull'uscita standard: File too large"),
                std::string::npos)
          << term.Text();
    } else {
      ASSERT_TRUE(EndedBy(status, SIGXFSZ));
    }
    EXPECT_TRUE(SameSettings(before, term.Settings()));
  }
}

// `velmorast | head`, keys from the terminal: the reader goes away while the
// key mode is on, and the terminal comes back before SIGPIPE ends the program.
TEST(Output, ReaderGoneAtTheQuestionGivesTheTerminalBack) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "needs bash";
  std::vector<std::string> argv = {"/bin/bash", "-c", "\"$@\" | head -c 20; exit \"${PIPESTATUS[0]}\"",
                                   "bash"};
  for (const auto& w : ProgramCommand()) argv.push_back(w);
  Terminal term(argv);
  // What head lets through: the program's first 20 bytes (into a pipe, no clearing).
  const std::string first20 = Crlf(text::kBanner.substr(0, 20));
  ASSERT_TRUE(term.WaitUntil([&] { return term.Output().find(first20) != std::string::npos; }))
      << Visible(term.Output());
  // head has printed its 20 bytes: wait until it has gone.
  ASSERT_TRUE(term.WaitUntil([&] {
    for (pid_t child : ChildrenOf(term.Pid()))
      if (NameOf(child) == "head" && !Ended(child)) return false;
    return true;
  }));
  const termios before = term.Settings();
  term.Type("5" + kEnter);
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 128 + SIGPIPE));
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

// --- Input ---------------------------------------------------------------

// A non-blocking standard input has nothing yet, not nothing ever.
TEST(Input, NonBlockingTerminalIsWaitedFor) {
  Terminal term(Launched({"--nonblock"}));
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  ASSERT_TRUE(term.WaitForInputWait(200));
  term.Type("5" + kEnter);
  ExpectSecondScreen(term, 5);
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

TEST(Input, NonBlockingPipeIsWaitedFor) {
  std::string command = "(sleep 0.3; printf '5\\nn') | ";
  command += ShellWords(Launched({"--nonblock"}));
  const Outcome run = RunPiped({"/bin/sh", "-c", command}, "");
  ASSERT_TRUE(ExitedWith(run.status, 0));
  const Match m = MatchPattern(FirstScreen() + SecondScreen(5), run.out);
  EXPECT_TRUE(m.ok) << m.why << "\n" << Visible(run.out);
}

// The terminal hung up at the size prompt, SIGHUP ignored and the output
// elsewhere (nothing fails to write): no more input can come, so it ends.
TEST(Input, HangUpAtThePromptWithSighupIgnoredEnds) {
  TerminalOptions options;
  options.ignore_sighup = true;
  Terminal term(Launched({"--stdout", "/dev/null"}), options);
  ASSERT_TRUE(term.WaitForInputWait());  // at the prompt: nothing on the screen says so
  term.CloseMaster();
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

// A terminal that is not the controlling one (`setsid -w velmorast`) has no
// foreground group: the program still waits for one key without echo.
TEST(Input, ATerminalThatIsNotTheControllingOneStillGivesSingleKeys) {
  Terminal term(Launched({"--new-session"}));
  ToTheQuestion(term, "2");
  term.Type("x");
  term.Settle();
  EXPECT_EQ(term.Text().find("? x"), std::string::npos) << "a key is echoed";
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

// A terminal left without line editing by the parent (`stty -icanon`): the
// size is read a byte at a time, so what follows the n is the shell's.
TEST(Input, WithoutLineEditingWhatFollowsNStaysWithTheTerminal) {
  Terminal term(Launched({"--no-line-editing"}));
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("1\rnecho AFTER\r");
  const int status = term.WaitExit();
  ASSERT_TRUE(Exited(status));
  EXPECT_EQ(Visible(term.ReadLeftInput()), "echo AFTER\\n");
}

struct LeftModes {
  const char* name;
  const char* stty;  // what an earlier program left
};

void PrintTo(const LeftModes& l, std::ostream* os) { *os << l.name; }

class TerminalLeftBy : public ::testing::TestWithParam<LeftModes> {
 protected:
  // The program started on a terminal that stty has just left so: the
  // settings it found, read before it starts (it changes them at once).
  // The shell waits on a FIFO, not on the terminal, whose input is the program's.
  termios Start() {
    const std::string fifo = TempPath("go");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    std::string command =
        std::string("stty ") + GetParam().stty + " && echo LEFT && read go < '" + fifo + "' && exec ";
    command += ShellWords(ProgramCommand());
    term_ = std::make_unique<Terminal>(std::vector<std::string>{"/bin/sh", "-c", command});
    EXPECT_TRUE(term_->WaitForText("LEFT")) << Visible(term_->Output());
    const termios left = term_->Settings();
    std::ofstream(fifo) << "go\n";
    std::remove(fifo.c_str());
    EXPECT_TRUE(term_->WaitUntil([&] { return Count(term_->Output(), "desiderata :") == 1; }))
        << Visible(term_->Output());
    return left;
  }
  std::unique_ptr<Terminal> term_;
};

// Left raw by an earlier program, the terminal gives Enter as a carriage
// return and no line editing: while the size is read, the program puts the
// terminal in line mode, and Enter ends the line.
TEST_P(TerminalLeftBy, EnterStillEndsTheSize) {
  const termios before = Start();
  Terminal& term = *term_;
  term.Type("5" + kEnter);
  ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Output(), "vuoi effettuare") == 1; }))
      << Visible(term.Output());
  EXPECT_EQ(Count(term.Output(), "*(p+"), 5u);
  // Without output processing too (raw), every row starts at the left: the
  // program returns the carriage itself.
  term.Settle();
  const std::vector<std::string> rows = term.Rows();
  std::vector<std::string> wants;
  for (const std::string& row : Draw(text::kBanner + text::kQuestion).rows)
    if (!row.empty()) wants.push_back(row);
  ASSERT_EQ(wants.size(), 3u);  // the banner's two rows and the question
  for (const std::string& want : wants)
    EXPECT_NE(std::find(rows.begin(), rows.end(), want), rows.end()) << want << "\n" << term.Text();
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

// The size is typed as on any terminal: echoed, and Backspace erases.
TEST_P(TerminalLeftBy, TheSizeIsEchoedAndBackspaceErases) {
  const termios before = Start();
  Terminal& term = *term_;
  term.Type("45");
  ASSERT_TRUE(term.WaitForText("desiderata : 45")) << term.Text();
  term.Type(std::string(1, static_cast<char>(before.c_cc[VERASE])));
  ASSERT_TRUE(term.WaitUntil([&] { return term.Text().find("desiderata : 45") == std::string::npos; }))
      << term.Text();
  EXPECT_NE(term.Text().find("desiderata : 4"), std::string::npos) << term.Text();
  term.Type(kEnter);
  ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Output(), "vuoi effettuare") == 1; }))
      << Visible(term.Output());
  ExpectSecondScreen(term, 4);
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

// Ctrl-C ends the program wherever it waits, as the manual says, even if the
// terminal was left without signal keys: at the prompt and at the question,
// with the terminal given back as it was found.
TEST_P(TerminalLeftBy, CtrlCEndsItAtThePromptAndAtTheQuestion) {
  for (const bool at_question : {false, true}) {
    SCOPED_TRACE(at_question ? "at the question" : "at the prompt");
    const termios before = Start();
    Terminal& term = *term_;
    if (at_question) {
      term.Type("2" + kEnter);
      // The key mode is set before the question is written.
      ASSERT_TRUE(term.WaitForText("vuoi effettuare")) << Visible(term.Output());
    }
    term.Type("\x03");
    const int status = term.WaitExit();
    ASSERT_TRUE(EndedBy(status, SIGINT)) << Visible(term.Output());
    EXPECT_TRUE(SameSettings(before, term.Settings()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TerminalLeftBy,
    ::testing::Values(LeftModes{"SttyRaw", "raw"}, LeftModes{"NoLineEditingNoCrToNl", "-icanon -icrnl"},
                      LeftModes{"NoLineEditingNoEcho", "-icanon -echo"}, LeftModes{"NoEcho", "-echo"}),
    [](const ::testing::TestParamInfo<LeftModes>& info) { return std::string(info.param.name); });

struct Click {
  const char* name;
  std::string report;  // ESC [ M, then button, column and row, each 32 + n
  int gap_ms = 0;      // between its bytes, as over a slow link; 0: all at once
};

void PrintTo(const Click& c, std::ostream* os) { *os << c.name; }

class OldStyleMouseReport : public ::testing::TestWithParam<Click> {};

// Mouse reporting left on by a program that crashed: a click is one key,
// however its three bytes read.
TEST_P(OldStyleMouseReport, IsNoAnswerToTheQuestion) {
  Terminal term;
  ToTheQuestion(term, "2");
  term.Settle();
  const std::string drawn = term.Text();
  if (GetParam().gap_ms == 0) term.Type(GetParam().report);
  for (size_t i = 0; GetParam().gap_ms > 0 && i < GetParam().report.size(); ++i) {
    if (i > 0) term.Settle(GetParam().gap_ms);
    term.Type(GetParam().report.substr(i, 1));
  }
  term.Settle(300);
  ASSERT_TRUE(term.Running()) << "the click ended the program";
  EXPECT_EQ(term.Text(), drawn);
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, OldStyleMouseReport,
    ::testing::Values(Click{"PressInColumn78", "\x1b[M n!"}, Click{"ReleaseInColumn83", "\x1b[M#s!"},
                      Click{"PressInRow78", "\x1b[M !n"}, Click{"PressInColumn46", "\x1b[M N!"},
                      // UTF-8 mode (1005): a value above 127 is a two-byte character.
                      Click{"Utf8PressInColumn100Row78", "\x1b[M \xc2\x84n"},
                      Click{"Utf8PressInColumn200Row83", "\x1b[M#\xc3\xa8s"},
                      Click{"Utf8PressInColumn150Row46", "\x1b[M \xc2\xb6N"},
                      Click{"Utf8PressInColumn51Row150", "\x1b[M S\xc2\xb6"},
                      Click{"Utf8PressInColumn300Row200", "\x1b[M \xc5\x8c\xc3\xa8"},
                      // Each byte well past the pause that tells a lone Esc apart.
                      Click{"PressInColumn78ByteByByte", "\x1b[M n!", 120},
                      Click{"PressInRow46ByteByByte", "\x1b[M !N", 120},
                      Click{"Utf8PressInColumn100Row83ByteByByte", "\x1b[M \xc2\x84s", 120}),
    [](const ::testing::TestParamInfo<Click>& info) { return std::string(info.param.name); });

// Bracketed paste left on by a program that crashed: a pasted s answers,
// and its brackets are neither keys nor part of the next size; after a
// pasted n nothing is left for the shell.
TEST(Input, PasteBracketsAreNoTextAtTheQuestionOrInTheSize) {
  Terminal term;
  ToTheQuestion(term, "2");
  term.Type("\x1b[200~s\x1b[201~");
  ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Output(), "desiderata :") == 2; }))
      << Visible(term.Output());
  term.Type("\x1b[200~5\x1b[201~" + kEnter);
  ExpectSecondScreen(term, 5);
  term.Type("\x1b[200~n\x1b[201~");
  const int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
  EXPECT_EQ(Visible(term.ReadLeftInput()), "");
}

// Esc then Ctrl-D twice on the size line: the first Ctrl-D hands over the
// Esc alone, the second ends the line, which is then one character. Nothing
// waits for the rest of a paste bracket that is not there.
TEST(Input, EscThenCtrlDTwiceEndsTheSizeLine) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("\x1b\x04");
  ASSERT_TRUE(term.WaitForInputWait());
  term.Type("\x04");
  EXPECT_TRUE(term.WaitForText("caratteri non consentiti")) << term.Text();
}

// Typed on a terminal, a byte-order mark is a character like any other.
TEST(Input, AByteOrderMarkTypedOnATerminalIsACharacter) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type(
      "\xef\xbb\xbf"
      "5" +
      kEnter);
  EXPECT_TRUE(term.WaitForText("caratteri non consentiti")) << term.Text();
}

struct LeftInput {
  const char* name;
  std::string input;
  std::string left;  // what the next reader of the file gets
};

void PrintTo(const LeftInput& l, std::ostream* os) { *os << l.name; }

class InputFromAFile : public ::testing::TestWithParam<LeftInput> {};

// With a regular file for input, what the program did not use is where the
// next program reading the same file starts.
TEST_P(InputFromAFile, WhatIsNotUsedIsLeftForTheNextReader) {
  const std::string file = TempPath("input");
  std::ofstream(file, std::ios::binary) << GetParam().input;
  std::string command = "{ ";
  command += ShellWords(ProgramCommand());
  command += "> /dev/null; cat; } < '" + file + "'";
  const Outcome run = RunPiped({"/bin/sh", "-c", command}, "");
  std::remove(file.c_str());
  ASSERT_TRUE(Exited(run.status));
  EXPECT_EQ(Visible(run.out), Visible(GetParam().left));
}

INSTANTIATE_TEST_SUITE_P(
    Files, InputFromAFile,
    ::testing::Values(LeftInput{"AfterN", "2\nnREST\n", "REST\n"},
                      LeftInput{"AfterRejectedLinesAndTwoTries", "abc\n\ns0\nnX\nY", "X\nY"},
                      LeftInput{"AfterAnArrowKey", "1\n\x1b[Bn+tail", "+tail"},
                      LeftInput{"AtTheEndOfInput", "3\ns", ""},
                      LeftInput{"AfterNAndItsLineEnd", "2\nn\nREST\n", "REST\n"},
                      LeftInput{"AfterNAndItsCrLf", "2\r\nn\r\nREST", "REST"},
                      LeftInput{"OnlyOneLineEndGoesWithN", "2\nn\n\nREST", "\nREST"},
                      LeftInput{"AfterAByteOrderMark",
                                "\xef\xbb\xbf"
                                "2\nnREST",
                                "REST"},
                      // UTF-16 LE, as Windows PowerShell 5.1 writes it: what is left is
                      // the file's own bytes.
                      LeftInput{"AfterNInUtf16",
                                std::string("\xff\xfe"
                                            "2\0\r\0\n\0n\0\r\0\n\0R\0\xe8\0\x3d\xd8\x00\xde\n\0",
                                            24),
                                std::string("R\0\xe8\0\x3d\xd8\x00\xde\n\0", 10)}),
    [](const ::testing::TestParamInfo<LeftInput>& info) { return std::string(info.param.name); });

// --- A terminal that cannot clear -----------------------------------------

TEST(DumbTerminal, IsNeverSentTheClearingCodes) {
  TerminalOptions options;
  options.env = {"TERM=dumb"};
  Terminal term(options);
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("2" + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Type("s");
  ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Output(), "desiderata :") == 2; }));
  term.Settle();
  EXPECT_EQ(term.Output().find('\x1b'), std::string::npos) << Visible(term.Output());
  EXPECT_NE(term.Text().find("*(p+1)"), std::string::npos) << "the first try was cleared away";
  term.Type("n");
}

}  // namespace
