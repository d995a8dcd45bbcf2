// Only for the Windows build under wine (scripts/windows-tests.sh runs them;
// ctest does not): what only the Windows console does, whether the keys that
// the wine run types reach a Windows program at all, key events written into
// the console as a keyboard makes them (tests/windows/send_keys.cpp), and
// what only Windows does with pipes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

// The Windows console reports Alt+s as a key press carrying the character s:
// that is the platform's own report, kept, so Alt+s starts a new try there.
TEST(WindowsConsole, AltLetterIsThatLetter) {
  ASSERT_TRUE(RunsWindowsProgram() && CommandHasOwnConsole())
      << "VELMORAST_COMMAND: a Windows program in its console";
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("1" + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Char('s', VTERM_MOD_ALT);
  ASSERT_TRUE(term.WaitUntil([&] { return term.Text().find("*(p+0)") == std::string::npos; })) << term.Text();
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Settle();
  ExpectScreen(term, FirstScreen());
}

// A write that is only half done (a file size limit reached in the table):
// the failure line names the error of the write that failed, as the system
// gave it, not an errno left over. Wine reports a write past the limit as
// ERROR_GEN_FAILURE, an I/O error; Microsoft's library would have left errno
// as it was, and wine's said "Invalid argument".
TEST(WindowsConsole, HalfDoneWriteNamesTheSystemsError) {
  ASSERT_TRUE(RunsWindowsProgram() && CommandHasOwnConsole())
      << "VELMORAST_COMMAND: a Windows program in its console";
  const std::string file = ::testing::TempDir() + "velmorast-limit-" + std::to_string(getpid());
  std::vector<std::string> argv = {
      VELMORAST_LAUNCH, "--ignore", std::to_string(SIGXFSZ), "--file-limit", "1000", "--stdout", file, "--"};
  for (const auto& w : ProgramCommand()) argv.push_back(w);
  Terminal term(argv);
  ASSERT_TRUE(term.WaitUntil([&] { return std::ifstream(file).peek() != EOF; })) << term.Text();
  term.Type("99" + kEnter);
  const int status = term.WaitExit();
  std::remove(file.c_str());
  ASSERT_NE(status, -1) << term.Text();
  ASSERT_TRUE(ExitedWith(status, 1));
  EXPECT_NE(term.Text().find("velmorast: impossibile scrivere sull'uscita standard: Input/output error"),
            std::string::npos)
      << term.Text();
}

struct Delivered {
  const char* name;
  std::function<void(Terminal&)> press;
  std::string codes;  // as ReadConsoleInputW reports the key on a Windows console
};

void PrintTo(const Delivered& d, std::ostream* os) { *os << d.name; }

Delivered K(const char* name, int key, VTermModifier mod, std::string codes) {
  return {name, [key, mod](Terminal& t) { t.Key(static_cast<VTermKey>(key), mod); }, std::move(codes)};
}
Delivered C(const char* name, uint32_t c, VTermModifier mod, std::string codes) {
  return {name, [c, mod](Terminal& t) { t.Char(c, mod); }, std::move(codes)};
}

class WineConsoleKey : public ::testing::TestWithParam<Delivered> {};

// A key test under wine checks something only if the key reaches the program.
// VELMORAST_KEY_CODES runs a Windows program that prints each key press as
// ReadConsoleInputW reports it, as velmorast reads its keys: each key that the
// wine run types must arrive as the Windows console sends it, with its
// virtual-key code, its character and its modifiers. (Wine's terminal
// console swallows F1-F12 and a lone Esc, and splits the keypad's ESC O
// sequences: those keys are left out of its run.)
TEST_P(WineConsoleKey, ReachesTheProgramAsOnTheWindowsConsole) {
  const char* command = std::getenv("VELMORAST_KEY_CODES");
  ASSERT_NE(command, nullptr) << "VELMORAST_KEY_CODES: the key_codes program under wine";
  std::vector<std::string> argv;
  std::istringstream words(command);
  for (std::string w; words >> w;) argv.push_back(w);
  Terminal term(argv);
  ASSERT_TRUE(term.WaitForText("ready"));
  GetParam().press(term);
  term.Type("q");
  ASSERT_NE(term.WaitExit(), -1) << term.Text();
  EXPECT_NE(term.Text().find("ready\n" + GetParam().codes + "[51,113]"), std::string::npos) << term.Text();
}

constexpr VTermModifier kNone = VTERM_MOD_NONE;

INSTANTIATE_TEST_SUITE_P(
    WineRun, WineConsoleKey,
    ::testing::Values(
        K("Enter", VTERM_KEY_ENTER, kNone, "[d,13]"), K("Tab", VTERM_KEY_TAB, kNone, "[9,9]"),
        K("Backspace", VTERM_KEY_BACKSPACE, kNone, "[8,8]"), K("Up", VTERM_KEY_UP, kNone, "[26,0]"),
        K("Down", VTERM_KEY_DOWN, kNone, "[28,0]"), K("Left", VTERM_KEY_LEFT, kNone, "[25,0]"),
        K("Right", VTERM_KEY_RIGHT, kNone, "[27,0]"), K("Insert", VTERM_KEY_INS, kNone, "[2d,0]"),
        K("Delete", VTERM_KEY_DEL, kNone, "[2e,0]"), K("Home", VTERM_KEY_HOME, kNone, "[24,0]"),
        K("End", VTERM_KEY_END, kNone, "[23,0]"), K("PageUp", VTERM_KEY_PAGEUP, kNone, "[21,0]"),
        K("PageDown", VTERM_KEY_PAGEDOWN, kNone, "[22,0]"),
        K("CtrlLeft", VTERM_KEY_LEFT, VTERM_MOD_CTRL, "[25,0,ctrl]"),
        K("CtrlRight", VTERM_KEY_RIGHT, VTERM_MOD_CTRL, "[27,0,ctrl]"),
        K("CtrlUp", VTERM_KEY_UP, VTERM_MOD_CTRL, "[26,0,ctrl]"),
        K("CtrlDown", VTERM_KEY_DOWN, VTERM_MOD_CTRL, "[28,0,ctrl]"),
        K("AltUp", VTERM_KEY_UP, VTERM_MOD_ALT, "[26,0,alt]"), C("CtrlD", 'd', VTERM_MOD_CTRL, "[44,4,ctrl]"),
        C("Space", ' ', kNone, "[20,32]"), C("AltS", 's', VTERM_MOD_ALT, "[53,115,alt]")),
    [](const ::testing::TestParamInfo<Delivered>& info) { return std::string(info.param.name); });

// VELMORAST_SEND_KEYS: send_keys.exe and the program, under wine. The helper
// runs the program in its console on a code page and types key events into
// that console with WriteConsoleInputW, as a keyboard does; at the end it
// prints the program's exit code, "exit N", as %ERRORLEVEL% shows it.
std::vector<std::string> SendKeys(const std::string& page, const std::vector<std::string>& steps) {
  const char* command = std::getenv("VELMORAST_SEND_KEYS");
  EXPECT_NE(command, nullptr) << "VELMORAST_SEND_KEYS: send_keys.exe and velmorast.exe under wine";
  std::vector<std::string> argv;
  std::istringstream words(command ? command : "false");
  for (std::string w; words >> w;) argv.push_back(w);
  argv.push_back(page);
  argv.insert(argv.end(), steps.begin(), steps.end());
  return argv;
}

// The lines of the screen, trailing spaces dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string> kToTheQuestion = {"?desiderata", "1", "#0d", "?vuoi"};

struct AtTheQuestion {
  const char* name;
  const char* page;
  std::vector<std::string> keys;  // typed at the question, then n
  bool new_try;                   // the keys start a new try (which is answered 0)
};

void PrintTo(const AtTheQuestion& q, std::ostream* os) { *os << q.name; }

class KeyEvents : public ::testing::TestWithParam<AtTheQuestion> {};

// One key press is one key, whatever the code page: à is 0xE0 in 1252, the
// first of the two codes of an arrow for _getch, and must not swallow the n
// after it; in 932 a katakana is two bytes, the second of which may be n or
// s, and must not answer. Keys without a character do nothing.
TEST_P(KeyEvents, AreOneKeyEachAndOnlySOrNAnswer) {
  const AtTheQuestion& q = GetParam();
  std::vector<std::string> steps = kToTheQuestion;
  steps.insert(steps.end(), q.keys.begin(), q.keys.end());
  if (q.new_try) steps.insert(steps.end(), {"?desiderata", "0", "#0d", "?vuoi"});
  steps.push_back("n");
  Terminal term(SendKeys(q.page, steps));
  const int status = term.WaitExit();
  ASSERT_NE(status, -1) << "n did not end the program:\n" << term.Text();
  ASSERT_TRUE(ExitedWith(status, 0));
  const std::vector<std::string> lines = Lines(term.Text());
  ASSERT_GE(lines.size(), 2u) << term.Text();
  EXPECT_EQ(lines.back(), "exit 0") << term.Text();
  EXPECT_EQ(lines[lines.size() - 2], LastRow(text::kQuestion)) << term.Text();
  // The screen of the try that n ended: its table, and no prompt of a new try.
  EXPECT_EQ(Count(term.Text(), "*(p+0)"), q.new_try ? 0u : 1u) << term.Text();
  EXPECT_EQ(Count(term.Text(), "desiderata"), 0u) << term.Text();
}

INSTANTIATE_TEST_SUITE_P(
    WineRun, KeyEvents,
    ::testing::Values(AtTheQuestion{"AGrave1252", "1252", {"\u00e0"}, false},
                      AtTheQuestion{"AGrave850", "850", {"\u00e0"}, false},
                      AtTheQuestion{"OAcute850", "850", {"\u00d3"}, false},          // 0xE0 in 850
                      AtTheQuestion{"KatakanaPi932", "932", {"\u30d4"}, false},      // 83 73: s
                      AtTheQuestion{"KatakanaHa932", "932", {"\u30cf", "s"}, true},  // 83 6E: n
                      AtTheQuestion{"KatakanaHa65001", "65001", {"\u30cf", "s"}, true},
                      // No character: arrows, Delete, Home, F1, Shift alone.
                      AtTheQuestion{
                          "SpecialKeys1252", "1252", {"#26", "#28", "#2e", "#24", "#70", "#10"}, false},
                      AtTheQuestion{"EnterTabEscBackspace850", "850", {"#0d", "#09", "#1b", "#08"}, false},
                      // Alt and the keypad: the character comes on the release of Alt.
                      AtTheQuestion{"AltNumpadS850", "850", {"@s"}, true},
                      AtTheQuestion{"AltNumpadUpperS1252", "1252", {"@S"}, true},
                      AtTheQuestion{"AltNumpadX850", "850", {"@x"}, false}),
    [](const ::testing::TestParamInfo<AtTheQuestion>& info) { return std::string(info.param.name); });

// Alt+110 (n) on the keypad ends the program as n does.
TEST(AltNumpad, NEndsTheProgram) {
  std::vector<std::string> steps = kToTheQuestion;
  steps.push_back("@n");
  Terminal term(SendKeys("850", steps));
  const int status = term.WaitExit();
  ASSERT_NE(status, -1) << "Alt+110 did not end the program:\n" << term.Text();
  ASSERT_TRUE(ExitedWith(status, 0));
  const std::vector<std::string> lines = Lines(term.Text());
  ASSERT_GE(lines.size(), 2u) << term.Text();
  EXPECT_EQ(lines.back(), "exit 0") << term.Text();
  EXPECT_EQ(lines[lines.size() - 2], LastRow(text::kQuestion)) << term.Text();
  EXPECT_EQ(Count(term.Text(), "*(p+0)"), 1u) << term.Text();
}

// The screen is cleared by the program itself: with COMSPEC naming no
// program, so that no command interpreter can start, s still gives a clean
// screen, and nothing of the first try is left on it.
TEST(ScreenClearing, NeedsNoCommandInterpreter) {
  std::vector<std::string> steps = {"-n"};
  steps.insert(steps.end(), kToTheQuestion.begin(), kToTheQuestion.end());
  steps.insert(steps.end(), {"s", "?desiderata", "2", "#0d", "?vuoi", "n"});
  Terminal term(SendKeys("850", steps));
  const int status = term.WaitExit();
  ASSERT_NE(status, -1) << term.Text();
  ASSERT_TRUE(ExitedWith(status, 0));
  const std::vector<std::string> lines = Lines(term.Text());
  ASSERT_GE(lines.size(), 2u) << term.Text();
  EXPECT_EQ(lines.back(), "exit 0") << term.Text();
  // Only the second try's table, at the top: banner first.
  EXPECT_EQ(Count(term.Text(), "*(p+0)"), 1u) << term.Text();
  EXPECT_EQ(Count(term.Text(), "*(p+1)"), 1u) << term.Text();
  EXPECT_EQ(Count(term.Text(), "desiderata"), 0u) << term.Text();
  const std::string title = Draw(text::kBanner).rows[1];  // the banner's first row
  EXPECT_EQ(Count(term.Text(), title), 1u) << term.Text();
  EXPECT_EQ(lines[1], title) << term.Text();
}

struct LeftModes {
  const char* name;
  const char* mode;  // the console's input mode as an earlier program left it (hex)
};

void PrintTo(const LeftModes& m, std::ostream* os) { *os << m.name; }

class ConsoleLeft : public ::testing::TestWithParam<LeftModes> {};

// A console left without line input or echo by an earlier program: the size
// line is still read as a line, with echo and Backspace, and Enter ends it;
// at the end the console has the modes it was left with.
TEST_P(ConsoleLeft, TheSizeLineIsReadWithEchoAndTheModesAreGivenBack) {
  const LeftModes& m = GetParam();
  Terminal term(SendKeys(
      "850", {"-m", m.mode, "?desiderata", "4", "5", "?desiderata : 45", "#08", "#0d", "?vuoi", "n"}));
  const int status = term.WaitExit();
  ASSERT_NE(status, -1) << "the size line did not end:\n" << term.Text();
  ASSERT_TRUE(ExitedWith(status, 0));
  const std::vector<std::string> lines = Lines(term.Text());
  ASSERT_GE(lines.size(), 3u) << term.Text();
  EXPECT_EQ(lines.back(), "exit 0") << term.Text();
  EXPECT_EQ(lines[lines.size() - 2], std::string("mode ") + m.mode) << term.Text();
  EXPECT_EQ(lines[lines.size() - 3], LastRow(text::kQuestion)) << term.Text();
  EXPECT_EQ(Count(term.Text(), "*(p+3)"), 1u) << term.Text();
  EXPECT_EQ(Count(term.Text(), "*(p+4)"), 0u) << term.Text();
}

INSTANTIATE_TEST_SUITE_P(WineRun, ConsoleLeft,
                         ::testing::Values(LeftModes{"WithNoModeAtAll", "0"},
                                           LeftModes{"WithoutLineInput", "5"},  // processed and echo only
                                           LeftModes{"WithoutEcho", "3"}),      // processed and line input
                         [](const ::testing::TestParamInfo<LeftModes>& info) {
                           return std::string(info.param.name);
                         });

struct Interruption {
  const char* name;
  std::vector<std::string> steps;  // up to the moment of Ctrl-C
  const std::string* text;         // the program's last text on the screen
  const char* typed;               // and what was typed after it
};

void PrintTo(const Interruption& i, std::ostream* os) { *os << i.name; }

class Interrupted : public ::testing::TestWithParam<Interruption> {};

// Ctrl-C ends the program as it ends any console program, with
// STATUS_CONTROL_C_EXIT (0xC000013A, -1073741510 in %ERRORLEVEL%; wine gives
// Linux its low byte, 58), and nothing is drawn after the key: no new screen
// after an interrupted answer, nothing after the question. (Wine cannot send
// Ctrl-Break: GenerateConsoleCtrlEvent fails for it.)
TEST_P(Interrupted, EndsWithControlCExitAndDrawsNothingMore) {
  const Interruption& i = GetParam();
  std::vector<std::string> steps = i.steps;
  steps.push_back("!C");
  Terminal term(SendKeys("850", steps));
  const int status = term.WaitExit();
  ASSERT_NE(status, -1) << term.Text();
  ASSERT_TRUE(ExitedWith(status, 0xC000013A & 0xFF));
  const std::vector<std::string> lines = Lines(term.Text());
  ASSERT_GE(lines.size(), 2u) << term.Text();
  EXPECT_EQ(lines.back(), "exit -1073741510") << term.Text();
  EXPECT_EQ(lines[lines.size() - 2], LastRow(*i.text + i.typed)) << term.Text();
}

INSTANTIATE_TEST_SUITE_P(
    WineRun, Interrupted,
    ::testing::Values(Interruption{"CtrlCAtTheQuestion", kToTheQuestion, &text::kQuestion, ""},
                      // Ctrl-C as a key, where the console does not stop on it.
                      Interruption{"CtrlCAsAKeyAtTheQuestion",
                                   {"-p", "?desiderata", "1", "#0d", "?vuoi"},
                                   &text::kQuestion,
                                   ""},
                      Interruption{"CtrlCAtThePrompt", {"?desiderata"}, &text::kPrompt, ""},
                      Interruption{"CtrlCAfterPartOfAnAnswer", {"?desiderata", "4"}, &text::kPrompt, "4"}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// After n the cursor is at the start of a line, as on a POSIX terminal: the
// next command's output does not join the question.
TEST(WindowsConsole, AfterNTheNextCommandWritesOnALineOfItsOwn) {
  ASSERT_TRUE(RunsWindowsProgram() && CommandHasOwnConsole())
      << "VELMORAST_COMMAND: a Windows program in its console";
  std::vector<std::string> argv = ProgramCommand();
  argv.insert(argv.end(), {"&", "echo", "DOPO"});  // cmd /c velmorast.exe & echo DOPO
  Terminal term(argv);
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("1" + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Type("n");
  ASSERT_TRUE(term.WaitForText("DOPO")) << term.Text();
  const int status = term.WaitExit();
  ASSERT_NE(status, -1) << term.Text();
  const std::vector<std::string> rows = term.Rows();
  size_t dopo = 0;
  while (dopo < rows.size() && rows[dopo].find("DOPO") == std::string::npos) ++dopo;
  ASSERT_TRUE(dopo > 0 && dopo < rows.size()) << term.Text();
  EXPECT_EQ(rows[dopo], "DOPO") << term.Text();
  EXPECT_EQ(rows[dopo - 1], LastRow(text::kQuestion)) << term.Text();
}

// The program with pipes for its three standard streams, no console: writes
// input, and reads its output until `until` shows (all of it when empty);
// with close_output, then closes the output's reading end, as `head` does,
// before the rest of the input is written.
struct Piped {
  int status = -1;  // wait status; -1 if it had to be killed
  std::string out, err;
};

Piped RunWithPipes(const std::string& first, const std::string& until, bool close_output,
                   const std::string& rest) {
  Piped run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    Exec(ProgramCommand(), {});
  }
  for (int fd : {in[0], out[1], err[1]}) close(fd);
  const auto write_all = [&](const std::string& s) {
    for (size_t done = 0; done < s.size();) {
      const ssize_t n = write(in[1], s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  };
  const auto read_into = [](int fd, std::string& to, int timeout_ms) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    to.append(buf, static_cast<size_t>(n));
    return true;
  };
  signal(SIGPIPE, SIG_IGN);
  write_all(first);
  if (!until.empty()) {
    while (run.out.find(until) == std::string::npos && read_into(out[0], run.out, kWait)) {
    }
  }
  if (close_output) {
    close(out[0]);
    out[0] = -1;
  }
  write_all(rest);
  close(in[1]);
  if (out[0] >= 0) {
    while (read_into(out[0], run.out, kWait)) {
    }
    close(out[0]);
  }
  while (read_into(err[0], run.err, kWait)) {
  }
  close(err[0]);
  for (int waited = 0; waited < kWait; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = status;
      break;
    }
    usleep(10000);
  }
  if (run.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (std::string* s : {&run.out, &run.err}) {
    for (size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
  }
  return run;
}

// A reader that left the output pipe (as `head` does) is a broken pipe, as
// Windows reports it (ERROR_PIPE_NOT_CONNECTED or ERROR_NO_DATA): one line
// that says so on standard error, and status 1.
TEST(WindowsPipes, AReaderGoneIsABrokenPipe) {
  ASSERT_TRUE(RunsWindowsProgram()) << "VELMORAST_COMMAND: a Windows program";
  const Piped run = RunWithPipes("", "desiderata :", true, "99\nn");
  ASSERT_NE(run.status, -1) << "did not end; stderr \"" << Visible(run.err) << "\"";
  ASSERT_TRUE(ExitedWith(run.status, 1));
  EXPECT_EQ(run.err, "velmorast: impossibile scrivere sull'uscita standard: Broken pipe\n");
}

// Standard input is read in binary mode: Ctrl-Z (0x1A), which would end a
// text-mode input, is a character like any other in a line and a key like
// any other at the question.
TEST(WindowsPipes, CtrlZIsACharacterAndAKeyLikeAnyOther) {
  ASSERT_TRUE(RunsWindowsProgram()) << "VELMORAST_COMMAND: a Windows program";
  const Piped run = RunWithPipes("1\x1a\n5\n\x1an", "", false, "");
  ASSERT_NE(run.status, -1) << Visible(run.out);
  ASSERT_TRUE(ExitedWith(run.status, 0));
  EXPECT_EQ(run.err, "");
  const Match m = MatchPattern(FirstScreen() + text::kInvalid + SecondScreen(5), run.out);
  EXPECT_TRUE(m.ok) << m.why;
}

}  // namespace
