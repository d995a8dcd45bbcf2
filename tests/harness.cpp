/*
 * Decodes wait statuses into test results, quotes words for a shell, and steps a terminal to the
 * question, waiting for each state before going on.
 */
#include "harness.h"

#include <sys/wait.h>

#include <cstring>

#include "screens.h"

std::string DescribeStatus(int status) {
  // The wait macros would decode -1 as if it were a real status, so it is ruled out first.
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

::testing::AssertionResult Exited(int status) {
  if (status != -1 && WIFEXITED(status)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << DescribeStatus(status);
}

::testing::AssertionResult ExitedWith(int status, int code) {
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << DescribeStatus(status) << ", not exit status " << code;
}

::testing::AssertionResult EndedBy(int status, int signal) {
  if (status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << DescribeStatus(status) << ", not killed by " << strsignal(signal);
}

std::string ShellWords(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) {
    line += '\'';
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    for (char c : w) line += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    line += "' ";
  }
  return line;
}

bool InKeyMode(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }

void ToTheQuestion(Terminal& term, const std::string& size) {
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(term.WaitForText("desiderata :")) << term.Text();
  term.Type(size + kEnter);
  ASSERT_TRUE(term.WaitForText("vuoi effettuare")) << term.Text();
  // The text can show before the mode changes, and a key sent in between might be echoed.
  ASSERT_TRUE(term.WaitUntil([&] { return InKeyMode(term.Settings()); }));
}
