// Only for the Windows build under wine (scripts/windows-tests.sh runs them;
// ctest does not): what only the Windows console does, whether the keys that
// the wine run types reach a Windows program at all, and key events written
// into the console as a keyboard makes them (tests/windows/send_keys.cpp).
#include <gtest/gtest.h>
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

#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

// _getch reports Alt+s as a plain s: on the Windows console that is the
// platform's own report, kept, so Alt+s starts a new try there.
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
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(term.Text().find("velmorast: impossibile scrivere sull'uscita standard: Input/output error"),
            std::string::npos)
      << term.Text();
}

struct Delivered {
  const char* name;
  std::function<void(Terminal&)> press;
  std::string codes;  // as _getch returns them on a Windows console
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
// VELMORAST_KEY_CODES runs a Windows program that prints the codes _getch
// gives: each key that the wine run types must arrive as the Windows console
// sends it. (Wine's terminal console swallows F1-F12 and a lone Esc, and
// splits the keypad's ESC O sequences: those keys are left out of its run.)
TEST_P(WineConsoleKey, ReachesGetchAsOnTheWindowsConsole) {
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
  EXPECT_NE(term.Text().find("ready\n" + GetParam().codes + "[113]"), std::string::npos) << term.Text();
}

constexpr VTermModifier kNone = VTERM_MOD_NONE;

INSTANTIATE_TEST_SUITE_P(
    WineRun, WineConsoleKey,
    ::testing::Values(
        K("Enter", VTERM_KEY_ENTER, kNone, "[13]"), K("Tab", VTERM_KEY_TAB, kNone, "[9]"),
        K("Backspace", VTERM_KEY_BACKSPACE, kNone, "[8]"), K("Up", VTERM_KEY_UP, kNone, "[224][72]"),
        K("Down", VTERM_KEY_DOWN, kNone, "[224][80]"), K("Left", VTERM_KEY_LEFT, kNone, "[224][75]"),
        K("Right", VTERM_KEY_RIGHT, kNone, "[224][77]"), K("Insert", VTERM_KEY_INS, kNone, "[224][82]"),
        K("Delete", VTERM_KEY_DEL, kNone, "[224][83]"), K("Home", VTERM_KEY_HOME, kNone, "[224][71]"),
        K("End", VTERM_KEY_END, kNone, "[224][79]"), K("PageUp", VTERM_KEY_PAGEUP, kNone, "[224][73]"),
        K("PageDown", VTERM_KEY_PAGEDOWN, kNone, "[224][81]"),
        K("CtrlLeft", VTERM_KEY_LEFT, VTERM_MOD_CTRL, "[224][115]"),
        K("CtrlRight", VTERM_KEY_RIGHT, VTERM_MOD_CTRL, "[224][116]"),
        K("CtrlUp", VTERM_KEY_UP, VTERM_MOD_CTRL, "[224][141]"),
        K("CtrlDown", VTERM_KEY_DOWN, VTERM_MOD_CTRL, "[224][145]"),
        K("AltUp", VTERM_KEY_UP, VTERM_MOD_ALT, "[0][152]"), C("CtrlD", 'd', VTERM_MOD_CTRL, "[4]"),
        C("Space", ' ', kNone, "[32]"), C("AltS", 's', VTERM_MOD_ALT, "[115]")),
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
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> lines = Lines(term.Text());
  ASSERT_GE(lines.size(), 2u) << term.Text();
  EXPECT_EQ(lines.back(), "exit 0") << term.Text();
  EXPECT_EQ(lines[lines.size() - 2], "        vuoi effettuare un'altra prova (s / n) ?") << term.Text();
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
                      AtTheQuestion{"EnterTabEscBackspace850", "850", {"#0d", "#09", "#1b", "#08"}, false}),
    [](const ::testing::TestParamInfo<AtTheQuestion>& info) { return std::string(info.param.name); });

struct Interruption {
  const char* name;
  std::vector<std::string> steps;  // up to the moment of Ctrl-C
  const char* last_line;           // the program's last line on the screen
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
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0xC000013A & 0xFF);
  const std::vector<std::string> lines = Lines(term.Text());
  ASSERT_GE(lines.size(), 2u) << term.Text();
  EXPECT_EQ(lines.back(), "exit -1073741510") << term.Text();
  EXPECT_EQ(lines[lines.size() - 2], i.last_line) << term.Text();
}

INSTANTIATE_TEST_SUITE_P(WineRun, Interrupted,
                         ::testing::Values(Interruption{"CtrlCAtTheQuestion", kToTheQuestion,
                                                        "        vuoi effettuare un'altra prova (s / n) ?"},
                                           // Ctrl-C as a key, where the console does not stop on it.
                                           Interruption{"CtrlCAsAKeyAtTheQuestion",
                                                        {"-p", "?desiderata", "1", "#0d", "?vuoi"},
                                                        "        vuoi effettuare un'altra prova (s / n) ?"},
                                           Interruption{"CtrlCAtThePrompt",
                                                        {"?desiderata"},
                                                        "        inserisci la dimensione desiderata :"},
                                           Interruption{"CtrlCAfterPartOfAnAnswer",
                                                        {"?desiderata", "4"},
                                                        "        inserisci la dimensione desiderata : 4"}),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
