// The edges of a run: every signal, an odd parent, a full or closed output, a
// non-blocking or seekable input, a terminal that cannot clear. However the
// program ends, the terminal is given back as it was and nothing is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pipes.h"
#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

bool InKeyMode(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }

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

// Types a size and waits until the question waits for a key, without echo.
void ToTheQuestion(Terminal& term, const std::string& size = "1") {
  ASSERT_TRUE(term.WaitForText("desiderata :")) << term.Text();
  term.Type(size + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare")) << term.Text();
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));
}

std::string DescribeStatus(int status) {
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// --- Signals -------------------------------------------------------------

struct EndingSignal {
  int number;
  const char* name;
};

void PrintTo(const EndingSignal& s, std::ostream* os) { *os << s.name; }

std::vector<EndingSignal> EndingSignals() {
  std::vector<EndingSignal> all = {
      {SIGHUP, "HUP"},       {SIGINT, "INT"},       {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
      {SIGABRT, "ABRT"},     {SIGBUS, "BUS"},       {SIGFPE, "FPE"},   {SIGUSR1, "USR1"}, {SIGSEGV, "SEGV"},
      {SIGUSR2, "USR2"},     {SIGPIPE, "PIPE"},     {SIGALRM, "ALRM"}, {SIGTERM, "TERM"}, {SIGXCPU, "XCPU"},
      {SIGXFSZ, "XFSZ"},     {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGSYS, "SYS"},
#ifdef __linux__
      {SIGSTKFLT, "STKFLT"}, {SIGIO, "IO"},         {SIGPWR, "PWR"},
#endif
  };
#ifdef SIGRTMIN
  all.push_back({SIGRTMIN, "RTMIN"});
  all.push_back({SIGRTMIN + 1, "RTMIN_1"});
  all.push_back({SIGRTMAX, "RTMAX"});
#endif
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
  ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << DescribeStatus(status);
  EXPECT_EQ(WTERMSIG(status), GetParam().number) << DescribeStatus(status);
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
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << DescribeStatus(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Started directly by a terminal (tmux new-session, xterm -e, ssh -t), the
// program's group is orphaned: the system discards the stop of Ctrl-Z and no
// SIGCONT follows. The wait must go on without echo and without Enter.
TEST(Signals, CtrlZThatCannotStopKeepsTheKeyMode) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios before = term.Settings();
  ToTheQuestion(term);
  for (int i = 0; i < 3; ++i) {
    term.Type("\x1a");
    term.Settle(200);
    ASSERT_TRUE(term.Running());
    EXPECT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); })) << "line mode after Ctrl-Z " << i;
  }
  term.Type("x");
  term.Settle();
  EXPECT_EQ(term.Text().find("? x"), std::string::npos) << "a key is echoed after Ctrl-Z";
  term.Type("n");  // no Enter
  const int status = term.WaitExit();
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << DescribeStatus(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameSettings(before, term.Settings()));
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
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << DescribeStatus(status);
    if (!SameSettings(before, term.Settings())) ++raw_after_exit;
  }
  std::printf("SIGCONT storms around the last key: %d tries, %d left the terminal changed\n", kTries,
              raw_after_exit);
  EXPECT_EQ(raw_after_exit, 0) << "of " << kTries << " tries";
}

// --- Job control under a shell -------------------------------------------

class UnderAShell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "needs dash";
    TerminalOptions options;
    options.env = {"PS1=$ ", "ENV="};
    term_ = std::make_unique<Terminal>(std::vector<std::string>{"/bin/dash", "-i"}, options);
    ASSERT_TRUE(term_->WaitForText("$"));
    std::string command;
    for (const auto& w : ProgramCommand()) command += "'" + w + "' ";
    term_->Type(command + kEnter);
    ASSERT_TRUE(term_->WaitForText("desiderata :"));
  }
  void TearDown() override {
    if (term_ && term_->Running()) kill(term_->Pid(), SIGKILL);
  }
  // Ctrl-Z, the shell's own lines, then fg.
  void SuspendAndResume() {
    term_->Type("\x1a");
    ASSERT_TRUE(term_->WaitForText("Stopped")) << term_->Text();
    term_->Settle();
    term_->Type("fg" + kEnter);
  }
  std::unique_ptr<Terminal> term_;
};

// After fg the shell's lines are gone: the screen is again exactly what the
// program drew, with the cursor after the question.
TEST_F(UnderAShell, AfterFgTheQuestionIsOnTheScreenAgain) {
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
  SuspendAndResume();
  const std::string prompt_row = "\n        inserisci la dimensione desiderata :";
  ASSERT_TRUE(term_->WaitUntil([&] {
    const std::string text = term_->Text();
    return text.size() > prompt_row.size() &&
           text.compare(text.size() - prompt_row.size(), std::string::npos, prompt_row) == 0 &&
           Count(text, "desiderata :") == 2;
  })) << term_->Text();
  EXPECT_EQ(term_->Cursor().col, 45);
  term_->Type("2" + kEnter);
  ExpectSecondScreen(*term_, 2);
}

// --- Output that blocks or fails ------------------------------------------

// Ctrl-S stops the terminal's output: the screen's one write blocks, and
// signals arrive meanwhile. After Ctrl-Q the whole screen is there.
TEST(Output, AWriteBlockedByCtrlSAndInterruptedIsFinished) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("\x13");  // Ctrl-S
  term.Type("7" + kEnter);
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
    ASSERT_TRUE(WIFSIGNALED(run.status)) << DescribeStatus(run.status);
    EXPECT_EQ(WTERMSIG(run.status), GetParam().signal);
    EXPECT_EQ(run.err, "");
    return;
  }
  ASSERT_TRUE(WIFEXITED(run.status)) << DescribeStatus(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.err, std::string("velmorast: impossibile scrivere sull'uscita standard: ") +
                         strerror(GetParam().error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputThatFails, ::testing::ValuesIn(FailedOutputs()),
                         [](const ::testing::TestParamInfo<FailedOutput>& info) {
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
      ASSERT_TRUE(WIFEXITED(status)) << DescribeStatus(status);
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(term.Text().find("impossibile scrivere sull'uscita standard: File too large"),
                std::string::npos)
          << term.Text();
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << DescribeStatus(status);
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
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
  ASSERT_TRUE(term.WaitForText("Velmorast")) << term.Text();
  term.Settle(300);  // head has printed its 20 bytes and gone
  const termios before = term.Settings();
  term.Type("5" + kEnter);
  const int status = term.WaitExit();
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << DescribeStatus(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

// --- Input ---------------------------------------------------------------

// A non-blocking standard input has nothing yet, not nothing ever.
TEST(Input, NonBlockingTerminalIsWaitedFor) {
  Terminal term(Launched({"--nonblock"}));
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Settle(200);
  term.Type("5" + kEnter);
  ExpectSecondScreen(term, 5);
  term.Type("n");
  const int status = term.WaitExit();
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << DescribeStatus(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Input, NonBlockingPipeIsWaitedFor) {
  std::string command = "(sleep 0.3; printf '5\\nn') | ";
  for (const auto& w : Launched({"--nonblock"})) command += "'" + w + "' ";
  const Outcome run = RunPiped({"/bin/sh", "-c", command}, "");
  ASSERT_TRUE(run.status != -1 && WIFEXITED(run.status)) << DescribeStatus(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const Match m = MatchPattern(FirstScreen() + SecondScreen(5), run.out);
  EXPECT_TRUE(m.ok) << m.why << "\n" << Visible(run.out);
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
  for (const auto& w : ProgramCommand()) command += "'" + w + "' ";
  command += "> /dev/null; cat; } < '" + file + "'";
  const Outcome run = RunPiped({"/bin/sh", "-c", command}, "");
  std::remove(file.c_str());
  ASSERT_TRUE(run.status != -1 && WIFEXITED(run.status)) << DescribeStatus(run.status);
  EXPECT_EQ(Visible(run.out), Visible(GetParam().left));
}

INSTANTIATE_TEST_SUITE_P(
    Files, InputFromAFile,
    ::testing::Values(LeftInput{"AfterN", "2\nnREST\n", "REST\n"},
                      LeftInput{"AfterRejectedLinesAndTwoTries", "abc\n\ns0\nnX\nY", "X\nY"},
                      LeftInput{"AfterAnArrowKey", "1\n\x1b[Bn+tail", "+tail"},
                      LeftInput{"AtTheEndOfInput", "3\ns", ""}),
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
