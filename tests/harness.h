// What many tests say the same way: how a run ended, a command line for a
// shell, the key mode, the way to the question.
#ifndef VELMORAST_TESTS_HARNESS_H
#define VELMORAST_TESTS_HARNESS_H

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "terminal.h"

// "exit status 0", "killed by Terminated", "still running" (-1).
std::string DescribeStatus(int status);
// The program ended by itself (any status), with that status, or by that signal.
::testing::AssertionResult Exited(int status);
::testing::AssertionResult ExitedWith(int status, int code);
::testing::AssertionResult EndedBy(int status, int signal);

// The words as a shell reads them back, each quoted, whatever they hold.
std::string ShellWords(const std::vector<std::string>& words);

// The terminal as the program sets it to wait for a key: no line, no echo.
bool InKeyMode(const termios& t);

// Types a size and waits until the question waits for a key, without echo.
void ToTheQuestion(Terminal& term, const std::string& size = "1");

#endif
