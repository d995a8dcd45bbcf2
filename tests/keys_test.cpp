// Keys at the question, as a terminal sends them (libvterm's own encoding):
// only s and n, in either case, do anything.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>

#include "harness.h"
#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

struct Press {
  const char* name;
  std::function<void(Terminal&)> press;
};

void PrintTo(const Press& p, std::ostream* os) { *os << p.name; }

Press K(const char* name, int key, VTermModifier mod = VTERM_MOD_NONE) {
  return {name, [key, mod](Terminal& t) { t.Key(static_cast<VTermKey>(key), mod); }};
}
Press C(const char* name, uint32_t c, VTermModifier mod = VTERM_MOD_NONE) {
  return {name, [c, mod](Terminal& t) { t.Char(c, mod); }};
}

class IgnoredKey : public ::testing::TestWithParam<Press> {};

// The key changes nothing on the screen, the program goes on waiting, and the
// n typed after it still counts.
TEST_P(IgnoredKey, ChangesNothingAndNStillEnds) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("2\r");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Settle();
  const std::string before = term.Text();
  const VTermPos cursor = term.Cursor();

  GetParam().press(term);
  // Read and done with, pause included (after a lone Esc): the n comes after it.
  ASSERT_TRUE(term.WaitForInputWait(0));
  term.Settle(250);
  EXPECT_TRUE(term.Running()) << "the key ended the program";
  EXPECT_EQ(term.Text(), before);
  EXPECT_EQ(term.Cursor().row, cursor.row);
  EXPECT_EQ(term.Cursor().col, cursor.col);

  term.Type("n");
  int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
  EXPECT_EQ(term.Text(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IgnoredKey,
    ::testing::Values(K("Enter", VTERM_KEY_ENTER), K("Tab", VTERM_KEY_TAB),
                      K("Backspace", VTERM_KEY_BACKSPACE), K("Escape", VTERM_KEY_ESCAPE),
                      K("Up", VTERM_KEY_UP), K("Down", VTERM_KEY_DOWN), K("Left", VTERM_KEY_LEFT),
                      K("Right", VTERM_KEY_RIGHT), K("Insert", VTERM_KEY_INS), K("Delete", VTERM_KEY_DEL),
                      K("Home", VTERM_KEY_HOME), K("End", VTERM_KEY_END), K("PageUp", VTERM_KEY_PAGEUP),
                      K("PageDown", VTERM_KEY_PAGEDOWN), K("F1", VTERM_KEY_FUNCTION(1)),
                      K("F4", VTERM_KEY_FUNCTION(4)), K("F5", VTERM_KEY_FUNCTION(5)),
                      K("F12", VTERM_KEY_FUNCTION(12)), K("ShiftF4", VTERM_KEY_FUNCTION(4), VTERM_MOD_SHIFT),
                      K("CtrlLeft", VTERM_KEY_LEFT, VTERM_MOD_CTRL), K("AltUp", VTERM_KEY_UP, VTERM_MOD_ALT),
                      Press{"KeypadInApplicationMode",
                            [](Terminal& t) {
                              t.FeedScreen("\x1b=");  // as left by another program
                              t.Key(VTERM_KEY_KP_3);  // ESC O s: its last byte is an s
                              t.Key(VTERM_KEY_KP_ENTER);
                            }},
                      C("AltS", 's', VTERM_MOD_ALT), C("AltN", 'n', VTERM_MOD_ALT),
                      C("AltUpperS", 'S', VTERM_MOD_ALT), C("CtrlD", 'd', VTERM_MOD_CTRL), C("Space", ' '),
                      C("X", 'x'), C("Digit", '7'), C("EGrave", 0xE8), C("Euro", 0x20AC),
                      C("AltEGrave", 0xE8, VTERM_MOD_ALT)),
    [](const ::testing::TestParamInfo<Press>& info) { return std::string(info.param.name); });

// More keys that a Windows console sends as two codes, and ÿ, which some
// _getch give as -1 on code page 1252: that is EOF, unless taken as the byte.
INSTANTIATE_TEST_SUITE_P(WindowsCodes, IgnoredKey,
                         ::testing::Values(K("CtrlRight", VTERM_KEY_RIGHT, VTERM_MOD_CTRL),
                                           K("CtrlUp", VTERM_KEY_UP, VTERM_MOD_CTRL),
                                           K("CtrlDown", VTERM_KEY_DOWN, VTERM_MOD_CTRL),
                                           C("YDiaeresis", 0xFF)),
                         [](const ::testing::TestParamInfo<Press>& info) {
                           return std::string(info.param.name);
                         });

// A lone Esc is told apart by the pause after it: the s that follows counts.
TEST(Keys, EscapeAloneThenSStartsANewTry) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("0\r");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(term.WaitForInputWait(300));  // the pause after the Esc is over
  term.Type("s");
  ASSERT_TRUE(term.WaitForText("desiderata :")) << term.Text();
  term.Settle();
  ExpectScreen(term, FirstScreen());
}

// One session through a whole try, as on the native console: keys that the
// console sends as two codes (Delete arrives as 0xE0 then 'S', Ctrl+Left as
// 0xE0 then 's') do nothing, S starts a new try and N ends it. All of them
// reach a Windows program under wine too.
TEST(Keys, SpecialKeysInARowChangeNothingThenUpperSAndUpperN) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("3" + kEnter);
  ExpectSecondScreen(term, 3);
  const std::string before = term.Text();
  for (Press p : {K("Delete", VTERM_KEY_DEL), K("Insert", VTERM_KEY_INS), K("Up", VTERM_KEY_UP),
                  K("PageUp", VTERM_KEY_PAGEUP), K("PageDown", VTERM_KEY_PAGEDOWN), K("Home", VTERM_KEY_HOME),
                  K("CtrlLeft", VTERM_KEY_LEFT, VTERM_MOD_CTRL),
                  K("CtrlRight", VTERM_KEY_RIGHT, VTERM_MOD_CTRL), K("AltUp", VTERM_KEY_UP, VTERM_MOD_ALT)}) {
    p.press(term);
    term.Settle(300);
    EXPECT_TRUE(term.Running()) << p.name << " ended the program";
    EXPECT_EQ(term.Text(), before) << "after " << p.name;
  }
  term.Type("S");
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Settle();
  ExpectScreen(term, FirstScreen());
  term.Type("2" + kEnter);
  ExpectSecondScreen(term, 2);
  term.Type("N");
  int status = term.WaitExit(30000);
  ASSERT_TRUE(ExitedWith(status, 0));
}

}  // namespace
