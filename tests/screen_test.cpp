// The program in a real pseudo-terminal, seen through libvterm: what the user
// sees on the screen, and where the cursor waits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "harness.h"
#include "platform.h"
#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

TEST(Screen, FirstScreenShowsBannerIntroductionAndPrompt) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("inserisci la dimensione desiderata :")) << term.Text();
  term.Settle();
  std::vector<std::string> rows = term.Rows();
  // The rows as the texts draw them, tabs worked out here, not by libvterm.
  const Drawn expected = Draw(FirstScreen());
  ASSERT_GT(expected.rows.size(), 10u);
  for (size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(rows[r], r < expected.rows.size() ? expected.rows[r] : "") << "row " << r;
  EXPECT_EQ(term.Cursor().row, expected.cursor.row);
  EXPECT_EQ(term.Cursor().col, expected.cursor.col);
  // After the prompt's colon and its space, whatever the banner.
  EXPECT_EQ(term.Cursor().col, 45);
}

TEST(Screen, RejectedLinesStayOnTheScreenWithTheirMessages) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("abc" + kEnter);
  ASSERT_TRUE(term.WaitForText("troppo grande"));
  term.Type("1a" + kEnter);
  ASSERT_TRUE(term.WaitForText("non consentiti"));
  term.Type("\xc3\xa8\xc3\xa8" + kEnter);
  ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Text(), "non consentiti") == 2; })) << term.Text();
  term.Settle();
  ExpectScreen(term, FirstScreen() + "abc\n" + text::kTooLarge + "1a\n" + text::kInvalid +
                         "\xc3\xa8\xc3\xa8\n" + text::kInvalid);
}

TEST(Screen, TableOfFiveRowsThenTheQuestion) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("5" + kEnter);
  ExpectSecondScreen(term, 5);
}

TEST(Screen, TableOf99RowsScrollsToItsLastRowAndTheQuestion) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("99" + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Settle();
  std::vector<std::string> rows = term.Rows();
  EXPECT_EQ(rows[39], LastRow(text::kQuestion));
  EXPECT_EQ(rows[38], "");
  EXPECT_EQ(rows[37].substr(0, 24), "                 *(p+98)");
  EXPECT_EQ(term.Cursor().row, 39);
  EXPECT_EQ(term.Cursor().col, 49);
}

TEST(Screen, SizeZeroShowsOnlyTheBannerAndTheQuestion) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("00" + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Settle();
  ExpectScreen(term, text::kBanner + text::kQuestion);
}

// The screen stays as it was. The cursor then goes to the start of the next
// line, so that the shell's prompt (or, on Windows, the next command's
// output) does not join the question.
TEST(Screen, NEndsWithStatus0AndLeavesTheScreenAsItWas) {
  for (const char* key : {"n", "N"}) {
    Terminal term;
    ASSERT_TRUE(term.WaitForText("desiderata :"));
    term.Type("3" + kEnter);
    ExpectSecondScreen(term, 3);
    std::string before = term.Text();
    VTermPos cursor = term.Cursor();
    term.Type(key);
    int status = term.WaitExit();
    ASSERT_TRUE(ExitedWith(status, 0));
    EXPECT_EQ(term.Text(), before);
    EXPECT_EQ(term.Cursor().row, cursor.row + 1);
    EXPECT_EQ(term.Cursor().col, 0);
  }
}

// As a user meets it: the shell's next prompt starts a line of its own, below
// the question, whether the keys are typed or come from a pipe.
TEST(Screen, TheShellsPromptAfterTheProgramStartsALineOfItsOwn) {
  if (RunsWindowsProgram()) GTEST_SKIP() << "cmd starts its prompt on a new line by itself";
  struct Ending {
    const char* name;
    std::string input;  // the shell's pipe into the program; empty: the user types
  };
  for (const Ending& ending : {Ending{"typed", ""}, Ending{"piped", "printf '2\\nn' | "}}) {
    SCOPED_TRACE(ending.name);
    std::string command = ending.input;
    command += ShellWords(ProgramCommand());
    Terminal term({"/bin/sh", "-c", command + "; printf 'PROMPT$ '; sleep 30"});
    if (ending.input.empty()) {
      ASSERT_TRUE(term.WaitForText("desiderata :"));
      term.Type("2" + kEnter);
      ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
      term.Type("n");
    }
    ASSERT_TRUE(term.WaitForText("PROMPT$")) << term.Text();
    term.Settle();
    const std::vector<std::string> rows = term.Rows();
    const VTermPos cursor = term.Cursor();
    ASSERT_GT(cursor.row, 0);
    EXPECT_EQ(rows[static_cast<size_t>(cursor.row)], "PROMPT$") << term.Text();
    EXPECT_EQ(cursor.col, 8);
    EXPECT_EQ(rows[static_cast<size_t>(cursor.row) - 1], LastRow(text::kQuestion)) << term.Text();
  }
}

TEST(Screen, SStartsANewTryOnACleanScreen) {
  for (const char* key : {"s", "S"}) {
    Terminal term;
    ASSERT_TRUE(term.WaitForText("desiderata :"));
    term.Type("4" + kEnter);
    ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
    term.Type(key);
    ASSERT_TRUE(term.WaitForText("desiderata :"));
    term.Settle();
    ExpectScreen(term, FirstScreen());
    term.Type("2" + kEnter);
    ExpectSecondScreen(term, 2);
  }
}

// Typed in one go: the s starts a try, the digits and Enter that came with it
// are its answer. First before the key wait begins, then during it.
TEST(Screen, InputTypedAheadIsNotLost) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("1" + kEnter + "s7" + kEnter);
  ASSERT_TRUE(term.WaitForText("*(p+6)")) << term.Text();
  ExpectSecondScreen(term, 7);
  term.Type("s3" + kEnter);
  ASSERT_TRUE(term.WaitUntil([&] { return term.Text().find("*(p+6)") == std::string::npos; }));
  ExpectSecondScreen(term, 3);
}

// Ctrl-D on a terminal ends that one answer (size 0), not the keyboard: the
// next try asks again and waits for a size, which can still be typed.
TEST(Screen, CtrlDAtThePromptGivesZeroAndTheNextPromptReadsAgain) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type("\x04");
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Settle(300);
  EXPECT_TRUE(term.Running());
  ExpectScreen(term, text::kBanner + text::kQuestion);
  term.Type("s");
  ASSERT_TRUE(term.WaitUntil([&] { return Count(term.Output(), "desiderata :") == 2; }));
  term.Settle(300);
  EXPECT_EQ(Count(term.Output(), "vuoi effettuare"), 1) << "the second prompt did not wait";
  term.Type("4" + kEnter);
  ExpectSecondScreen(term, 4);
  term.Type("n");
  int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 0));
}

TEST(Screen, NoMemoryForTheArrayIsReportedAndEndsWithStatus1) {
  if (const char* why = NoPreloading()) GTEST_SKIP() << why;
  TerminalOptions options;
  options.env = FailingNewEnv(20);
  Terminal term(options);
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  termios before = term.Settings();
  term.Type("5" + kEnter);
  int status = term.WaitExit();
  ASSERT_TRUE(ExitedWith(status, 1));
  ExpectScreen(term, text::kBanner + "\n\tmemoria insufficiente: impossibile creare l'array\n");
  EXPECT_TRUE(SameSettings(before, term.Settings()));
}

// The exact bytes: one clearing per screen and nothing else around the texts.
TEST(ScreenBytes, ASessionIsExactlyTheTextsWithClearings) {
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Settle();
  EXPECT_EQ(Visible(term.Output()), Visible(text::kClear + Crlf(FirstScreen())));
  term.Type("2" + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare"));
  term.Type("n");
  ASSERT_NE(term.WaitExit(), -1);
  // At the end, the cursor to a new line (the terminal's driver makes it CR LF).
  std::string pattern =
      text::kClear + Crlf(FirstScreen()) + "2\r\n" + text::kClear + Crlf(SecondScreen(2)) + "\r\n";
  Match m = MatchPattern(pattern, term.Output());
  EXPECT_TRUE(m.ok) << m.why;
}

}  // namespace
