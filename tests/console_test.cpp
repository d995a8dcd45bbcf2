// What the program does alike whatever its console: a size typed in the
// console's own encoding is counted in characters, and with its streams
// redirected the keys are the bytes that follow and the output is plain text,
// even with a terminal there. Run against the Windows build under wine, the
// same tests show its console layer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "screens.h"
#include "terminal.h"
#include "transcript.h"

namespace {

struct Typed {
  const char* name;
  std::string line;  // as typed on a UTF-8 terminal
  const std::string* message;
};

void PrintTo(const Typed& t, std::ostream* os) { *os << t.name; }

// The message as the screen shows it, without its line feeds and tab.
std::string Shown(const std::string& message) { return message.substr(3, 20); }

class TypedSize : public ::testing::TestWithParam<Typed> {};

// A console on code page 850, 1252 or 932 passes these characters on in its
// own bytes, not in UTF-8, and some of those pairs happen to be UTF-8 too.
TEST_P(TypedSize, IsCountedInCharactersOfTheConsole) {
  const Typed& c = GetParam();
  Terminal term;
  ASSERT_TRUE(term.WaitForText("desiderata :"));
  term.Type(c.line + kEnter);
  ASSERT_TRUE(term.WaitForText(Shown(*c.message))) << term.Text();
  term.Settle();
  const std::string& other = c.message == &text::kTooLarge ? text::kInvalid : text::kTooLarge;
  EXPECT_EQ(term.Text().find(Shown(other)), std::string::npos) << term.Text();
}

INSTANTIATE_TEST_SUITE_P(Characters, TypedSize,
                         ::testing::Values(
                             // È è 5: D4 8A 35 on code page 850, where D4 8A also reads as UTF-8.
                             Typed{"EGravesThenDigit",
                                   "\xc3\x88\xc3\xa8"
                                   "5",
                                   &text::kTooLarge},
                             // Ã © 5: C3 A9 35 on code page 1252 (C7 B8 35 on 850), likewise.
                             Typed{"ATildeCopyrightThenDigit",
                                   "\xc3\x83\xc2\xa9"
                                   "5",
                                   &text::kTooLarge},
                             // 日 5: 93 FA 35 on code page 932, a lead and a trail byte.
                             Typed{"KanjiThenDigit",
                                   "\xe6\x97\xa5"
                                   "5",
                                   &text::kInvalid},
                             Typed{"TwoEGraves", "\xc3\xa8\xc3\xa8", &text::kInvalid}),
                         [](const ::testing::TestParamInfo<Typed>& info) {
                           return std::string(info.param.name);
                         });

struct Source {
  const char* name;
  std::string input;
  std::string redirect;  // the shell's command line
  std::string pattern;
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class RedirectedWithATerminal : public ::testing::TestWithParam<Source> {};

// Started from a terminal with its input and output redirected, as in
// printf '5\ns3\nn' | velmorast > out.txt: the keys are the input's next bytes
// (the terminal is never waited for), and the file gets the texts alone.
TEST_P(RedirectedWithATerminal, KeysAreTheInputsBytesAndTheFileIsPlainText) {
  const Source& c = GetParam();
  char out_path[] = "/tmp/velmorast-out-XXXXXX";
  char in_path[] = "/tmp/velmorast-in-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int in_fd = mkstemp(in_path);
  ASSERT_GE(out_fd, 0);
  ASSERT_GE(in_fd, 0);
  close(out_fd);
  ASSERT_EQ(write(in_fd, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
  close(in_fd);

  std::string command;
  command += ShellWords(ProgramCommand());
  std::string line = c.redirect;  // CMD: the command, IN: the input's file
  line.replace(line.find("CMD"), 3, command);
  if (line.find("IN") != std::string::npos)
    line.replace(line.find("IN"), 2, std::string("'") + in_path + "'");
  Terminal term({"/bin/sh", "-c", line + " > '" + out_path + "'"});
  const int status = term.WaitExit();

  std::ifstream file(out_path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  unlink(out_path);
  unlink(in_path);
  ASSERT_NE(status, -1) << "the program waited for the terminal";
  ASSERT_TRUE(ExitedWith(status, 0));
  std::string out = bytes.str();
  if (RunsWindowsProgram()) {  // text mode: CR LF in the file
    for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
  }
  Match m = MatchPattern(c.pattern, out);
  EXPECT_TRUE(m.ok) << m.why;
}

INSTANTIATE_TEST_SUITE_P(
    Redirected, RedirectedWithATerminal,
    ::testing::Values(Source{"Pipe", "5\ns3\r\nn", "cat IN | CMD",
                             FirstScreen() + SecondScreen(5) + FirstScreen() + SecondScreen(3)},
                      Source{"File", "2\nxs0\nN", "CMD < IN",
                             FirstScreen() + SecondScreen(2) + FirstScreen() + SecondScreen(0)},
                      // A device that is no terminal nor console: the input ends at once.
                      Source{"DevNull", "", "CMD < /dev/null", FirstScreen() + SecondScreen(0)}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

}  // namespace
