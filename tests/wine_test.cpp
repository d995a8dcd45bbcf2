// Only for the Windows build under wine (scripts/windows-tests.sh runs them;
// ctest does not): what only the Windows console does, and whether the keys
// that the wine run types reach a Windows program at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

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

}  // namespace
