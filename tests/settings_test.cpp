// The terminal's own settings: changed only while a key is awaited, and back
// as they were however the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "harness.h"
#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

struct Ending {
  const char* name;
  std::function<void(Terminal&)> end;
  int signal;  // 0: a normal exit with status 0
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class EndingAtTheQuestion : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingAtTheQuestion, LeavesTheTerminalAsItWas) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios before = term.Settings();
  ASSERT_FALSE(InKeyMode(before));
  term.Type("1\r");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }))
      << "no echo and no line editing while a key is awaited";

  GetParam().end(term);
  int status = term.WaitExit();
  ASSERT_NE(status, -1) << "the program did not end";
  if (GetParam().signal == 0) {
    ASSERT_TRUE(ExitedWith(status, 0));
  } else {
    ASSERT_TRUE(EndedBy(status, GetParam().signal));
  }
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingAtTheQuestion,
    ::testing::Values(Ending{"N", [](Terminal& t) { t.Type("n"); }, 0},
                      Ending{"CtrlC", [](Terminal& t) { t.Type("\x03"); }, SIGINT},
                      Ending{"CtrlBackslash", [](Terminal& t) { t.Type("\x1c"); }, SIGQUIT},
                      Ending{"Sigterm", [](Terminal& t) { kill(t.Pid(), SIGTERM); }, SIGTERM},
                      Ending{"Sighup", [](Terminal& t) { kill(t.Pid(), SIGHUP); }, SIGHUP}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// What is typed after the n is not the program's: it stays with the terminal
// for whatever reads it next (the shell, usually).
TEST(Settings, InputTypedAfterNIsLeftToTheTerminal) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("1\r");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));
  term.Type("nls\r");
  int status = term.WaitExit();
  ASSERT_TRUE(Exited(status));
  EXPECT_EQ(Visible(term.ReadLeftInput()), "ls\\n");
}

// The terminal goes away while a key is awaited: no more keys can come, so
// the program ends as after n.
TEST(Settings, HangUpWithSighupIgnoredEndsLikeN) {
  TerminalOptions options;
  options.ignore_sighup = true;
  Terminal term(options);
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("1\r");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));
  term.CloseMaster();
  int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

TEST(Settings, SettingsAreUntouchedWhileTheSizeIsTyped) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios before = term.Settings();
  term.Type("12");
  ASSERT_TRUE(term.WaitForText("desiderata : 12")) << term.Text();
  term.Settle();
  EXPECT_TRUE(SameSettings(before, term.Settings()));
  EXPECT_NE(term.Text().find("desiderata : 12"), std::string::npos) << "the answer is echoed";
}

// Ctrl-Z under a shell with job control: suspended with the terminal as it
// was, and after fg the key wait goes on without echo.
TEST(Settings, CtrlZSuspendsWithTheTerminalRestoredAndFgGoesOn) {
  if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "needs dash";
  TerminalOptions options;
  options.env = {"PS1=$ ", "ENV="};
  Terminal term({"/bin/dash", "-i"}, options);
  ASSERT_TRUE(term.WaitForText("$"));
  const termios shell = term.Settings();
  std::string command;
  command += ShellWords(ProgramCommand());
  term.Type(command + "\r");
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("1\r");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));

  term.Type("\x1a");
  ASSERT_TRUE(term.WaitUntil([&] { return !InKeyMode(term.Settings()); })) << term.Text();
  term.Settle();
  EXPECT_TRUE(SameSettings(shell, term.Settings()));

  term.Type("fg\r");
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); })) << "no echo again after fg";
  term.Type("x");
  term.Settle();
  EXPECT_EQ(term.Text().find("vuoi effettuare un'altra prova (s / n) ? x"), std::string::npos)
      << "a key after fg is echoed";
  term.Type("n");
  ASSERT_TRUE(term.WaitUntil([&] { return !InKeyMode(term.Settings()); }));
  term.Type("exit\r");
  int status = term.WaitExit();
  ASSERT_TRUE(Exited(status));
  EXPECT_TRUE(SameSettings(shell, term.Settings()));
}

// Stopped from outside and continued after someone else set the terminal
// back to normal: the key wait takes its own mode again.
TEST(Settings, ContinuedAfterAStopTheKeyWaitIsWithoutEchoAgain) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  const termios before = term.Settings();
  term.Type("1\r");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));
  kill(term.Pid(), SIGSTOP);
  ASSERT_TRUE(term.WaitStopped());
  term.SetSettings(before);
  kill(term.Pid(), SIGCONT);
  EXPECT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));
  term.Type("n");
  int status = term.WaitExit();
  ASSERT_TRUE(Exited(status));
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

}  // namespace

namespace {

struct ChangeWhileStopped {
  const char* name;
  const char* stty;      // what the user runs while the program is stopped
  bool at_the_question;  // stopped there; otherwise at the size prompt
};

void PrintTo(const ChangeWhileStopped& c, std::ostream* os) { *os << c.name; }

class SettingsChangedWhileStopped : public ::testing::TestWithParam<ChangeWhileStopped> {};

// Ctrl-Z, then `stty ...` at the shell's prompt, then fg: what the user set
// while the program was stopped is what it gives back at the end. Lines are
// ended with "\n", which every setting here lets end a line.
TEST_P(SettingsChangedWhileStopped, AreWhatIsGivenBack) {
  if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "needs dash";
  TerminalOptions options;
  options.env = {"PS1=$ ", "ENV="};
  Terminal term({"/bin/dash", "-i"}, options);
  ASSERT_TRUE(term.WaitForText("$"));
  const termios shell = term.Settings();
  std::string command;
  command += ShellWords(ProgramCommand());
  term.Type(command + "\n");
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  if (GetParam().at_the_question) {
    term.Type("3\n");
    ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
    ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));
  }
  term.Type("\x1a");
  ASSERT_TRUE(term.WaitForText("Stopped")) << term.Text();
  ASSERT_TRUE(term.WaitUntil([&] { return SameSettings(shell, term.Settings()); })) << term.Text();
  term.Type(std::string("stty ") + GetParam().stty + "\n");
  ASSERT_TRUE(term.WaitUntil([&] { return !SameSettings(shell, term.Settings()); })) << term.Text();
  const termios changed = term.Settings();
  term.Type("fg\n");
  if (!GetParam().at_the_question) {
    ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Output(), "desiderata :") == 2; })) << term.Text();
    term.Type("3\n");
    ASSERT_TRUE(term.WaitForText("vuoi effettuare")) << term.Text();
  }
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); })) << "no key mode after fg";
  const size_t prompts = Count(term.Output(), "$ ");
  term.Type("n");
  ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Output(), "$ ") > prompts; })) << term.Text();
  EXPECT_TRUE(SameSettings(changed, term.Settings()));
}

INSTANTIATE_TEST_SUITE_P(Stty, SettingsChangedWhileStopped,
                         ::testing::Values(ChangeWhileStopped{"NoEchoAtTheQuestion", "-echo", true},
                                           ChangeWhileStopped{"InterruptKeyAtTheQuestion", "intr ^G", true},
                                           ChangeWhileStopped{"NoCrToNlAtTheQuestion", "-icrnl", true},
                                           ChangeWhileStopped{"NoEchoAtThePrompt", "-echo", false},
                                           ChangeWhileStopped{"InterruptKeyAtThePrompt", "intr ^G", false}),
                         [](const ::testing::TestParamInfo<ChangeWhileStopped>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
