// Whole sessions through pipes: the exact bytes the program writes, with the
// numbers and addresses of the tables matched by pattern.
#include "transcript.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>

#include "harness.h"
#include "pipes.h"
#include "platform.h"
#include "terminal.h"

namespace {

std::string Q(const std::string& s) { return "\"" + Visible(s) + "\""; }

// A line as a test's parameter: quoted, and cut short when long.
std::string Shown(const std::string& line) {
  if (line.size() <= 24) return Q(line);
  return Q(line.substr(0, 12)) + "... (" + std::to_string(line.size()) + " bytes)";
}

void ExpectExit0(const Outcome& run) {
  ASSERT_NE(run.status, -1) << "the program did not end by itself";
  ASSERT_TRUE(ExitedWith(run.status, 0));
}

// Every table row: a content from 1 to 100; within a table, addresses 4 apart.
void ExpectSoundTables(const Match& m, const std::string& out) {
  for (long v : m.numbers) {
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 100);
  }
  for (size_t i = 1; i < m.addresses.size(); ++i) {
    size_t from = m.address_offsets[i - 1];
    bool new_table = out.substr(from, m.address_offsets[i] - from).find("*(p+0)") != std::string::npos;
    if (!new_table) {
      EXPECT_EQ(m.addresses[i], m.addresses[i - 1] + 4) << "row " << i;
    }
  }
}

Match ExpectTranscript(const std::string& input, const std::string& pattern) {
  Outcome run = RunProgram(input);
  ExpectExit0(run);
  Match m = MatchPattern(pattern, run.out);
  EXPECT_TRUE(m.ok) << "input " << Q(input) << ": " << m.why;
  EXPECT_EQ(run.err, "");
  if (m.ok) ExpectSoundTables(m, run.out);
  return m;
}

struct Accepted {
  std::string line;
  int size;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << Shown(c.line) << " -> " << c.size; }

class AcceptedSize : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedSize, GivesATableOfThatSize) {
  const Accepted& c = GetParam();
  ExpectTranscript(c.line + "\nn", FirstScreen() + SecondScreen(c.size));
}

INSTANTIATE_TEST_SUITE_P(Lines, AcceptedSize,
                         ::testing::Values(Accepted{"", 0}, Accepted{"0", 0}, Accepted{"00", 0},
                                           Accepted{"1", 1}, Accepted{"7", 7}, Accepted{"07", 7},
                                           Accepted{"99", 99}, Accepted{"5\r", 5}, Accepted{"\r", 0},
                                           // pasted where bracketed paste was left on
                                           Accepted{"\x1b[200~5\x1b[201~", 5},
                                           Accepted{"\x1b[200~\x1b[201~07\r", 7}),
                         [](const ::testing::TestParamInfo<Accepted>& info) {
                           return ReadableName(info.param.line);
                         });

struct Rejected {
  std::string line;
  const std::string* message;
};

void PrintTo(const Rejected& c, std::ostream* os) {
  *os << Shown(c.line) << " -> " << (c.message == &text::kTooLarge ? "too large" : "invalid characters");
}

std::string RejectedName(const ::testing::TestParamInfo<Rejected>& info) {
  return ReadableName(info.param.line);
}

class RejectedLine : public ::testing::TestWithParam<Rejected> {};

// One message, no new prompt, and the next line is the new answer.
TEST_P(RejectedLine, GetsOneMessageAndTheNextLineIsRead) {
  const Rejected& c = GetParam();
  ExpectTranscript(c.line + "\n3\nn", FirstScreen() + *c.message + SecondScreen(3));
}

INSTANTIATE_TEST_SUITE_P(
    TooLarge, RejectedLine,
    ::testing::Values(Rejected{"100", &text::kTooLarge}, Rejected{"123456", &text::kTooLarge},
                      Rejected{"abc", &text::kTooLarge}, Rejected{"1 2", &text::kTooLarge},
                      Rejected{"\xc3\xa8\xc3\xa8\xc3\xa8", &text::kTooLarge},  // èèè
                      Rejected{"\x1b[200", &text::kTooLarge},                  // a bracket begun is text
                      Rejected{"1\r2", &text::kTooLarge},    // a CR inside the line is a character
                      Rejected{"12\r\r", &text::kTooLarge},  // only the last CR ends the line
                      Rejected{std::string(5000, '7'), &text::kTooLarge}),
    RejectedName);

INSTANTIATE_TEST_SUITE_P(
    InvalidCharacters, RejectedLine,
    ::testing::Values(Rejected{"1a", &text::kInvalid}, Rejected{"a1", &text::kInvalid},
                      Rejected{"ab", &text::kInvalid}, Rejected{"a", &text::kInvalid},
                      Rejected{"-5", &text::kInvalid}, Rejected{"+5", &text::kInvalid},
                      Rejected{" 5", &text::kInvalid}, Rejected{"5 ", &text::kInvalid},
                      Rejected{"\t", &text::kInvalid},
                      Rejected{"\xc3\xa8"
                               "1",
                               &text::kInvalid},                              // è1
                      Rejected{"\xc3\xa8\xc3\xa8", &text::kInvalid},          // èè
                      Rejected{"\xe2\x82\xac\xe2\x82\xac", &text::kInvalid},  // €€
                      Rejected{"\xf0\x9f\x98\x80"
                               "1",
                               &text::kInvalid},  // a four-byte character
                      Rejected{"\xff"
                               "1",
                               &text::kInvalid},                         // a lone byte is one character
                      Rejected{"\xe2\x82", &text::kInvalid},             // a cut sequence: two characters
                      Rejected{std::string("1\0", 2), &text::kInvalid},  // NUL is not an end of text
                      Rejected{std::string("\0", 1), &text::kInvalid}),
    RejectedName);

TEST(Transcript, SeveralRejectedLinesGetOneMessageEach) {
  ExpectTranscript("abc\n1a\n\xc3\xa8\n100\n42\nn", FirstScreen() + text::kTooLarge + text::kInvalid +
                                                        text::kInvalid + text::kTooLarge + SecondScreen(42));
}

TEST(Transcript, SAndUpperSStartNewTriesNAndUpperNEnd) {
  ExpectTranscript("2\ns3\nS0\nN", FirstScreen() + SecondScreen(2) + FirstScreen() + SecondScreen(3) +
                                       FirstScreen() + SecondScreen(0));
  ExpectTranscript("1\nn", FirstScreen() + SecondScreen(1));
}

// Keys that are not s or n change nothing, however they are encoded; no byte
// of a longer key counts as s or n.
TEST(Transcript, OtherKeysAreIgnored) {
  const std::string keys =
      "x\n\r\t 1"
      "\x1b[A\x1b[D"                          // arrows
      "\x1bOS"                                // F4
      "\x1b[1;2S"                             // Shift+F4
      "\x1b[15~"                              // F5
      "\x1b[[A"                               // F1 of the Linux console
      "\x1bOn\x1bOs"                          // keypad in application mode (the second is not an s)
      "\x1b[3~"                               // Delete
      "\x1bs\x1bn\x1bS\x1bN"                  // Alt+letter
      "\x1b\x1b[A"                            // Alt+arrow
      "\xc3\xa8\xe2\x82\xac\xf0\x9f\x98\x80"  // è € and a four-byte character
      "\x1b[M nN"                             // an old-style mouse click: column 78 is an n
      "\x1b[Ms!!"                             // a button byte that is an s
      "\x1b[M \xc2\x84n"                      // UTF-8 mouse mode: column 100, row 78
      "\x04";                                 // Ctrl-D
  ExpectTranscript("0\n" + keys + "s0\n" + keys + "n",
                   FirstScreen() + SecondScreen(0) + FirstScreen() + SecondScreen(0));
}

// The program with its input from a pipe that these shell commands write,
// pauses included. The program's words stay words of their own, so that a
// Windows program's CR LF are seen as line ends.
Outcome RunFedBy(const std::string& writer) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "(" + writer + ") | \"$@\"", "sh"};
  for (const auto& w : ProgramCommand()) argv.push_back(w);
  return RunPiped(argv, "");
}

struct KeysInLines {
  const char* name;
  std::string input;
  std::vector<int> sizes;  // the tries' tables, in order
};

void PrintTo(const KeysInLines& k, std::ostream* os) { *os << k.name; }

class AnswerFromLines : public ::testing::TestWithParam<KeysInLines> {};

// The run consoles of IDEs send whole lines: the s or n typed at the
// question comes with its Enter, which is no empty size.
TEST_P(AnswerFromLines, TakesTheLineEndThatFollowsIt) {
  std::string pattern;
  for (int size : GetParam().sizes) pattern += FirstScreen() + SecondScreen(size);
  ExpectTranscript(GetParam().input, pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AnswerFromLines,
    ::testing::Values(KeysInLines{"LineFeeds", "5\ns\n3\nn\n", {5, 3}},
                      KeysInLines{"CrLf", "5\r\ns\r\n3\r\nn\r\n", {5, 3}},
                      KeysInLines{"UpperCase", "5\nS\n3\nN\n", {5, 3}},
                      KeysInLines{"NoLineEndAfterTheKey", "3\ns4\nn", {3, 4}},
                      KeysInLines{"OtherKeysAndTheirLineEnds", "5\nx\n\r\ns\n3\nn", {5, 3}},
                      KeysInLines{"OnlyOneLineEndGoesWithTheKey", "5\ns\n\n3\nn", {5, 0}}),
    [](const ::testing::TestParamInfo<KeysInLines>& info) { return std::string(info.param.name); });

// As an IDE's console delivers them: a line only at Enter, with pauses.
TEST(Transcript, LinesDeliveredWithPausesMakeEveryTry) {
  const Outcome run = RunFedBy(
      "printf '5\\r\\n'; sleep 0.3; printf 's\\r\\n'; sleep 0.3; printf '3\\r\\n'; sleep 0.3; "
      "printf 'n\\r\\n'; sleep 0.3");
  ExpectExit0(run);
  const Match m = MatchPattern(FirstScreen() + SecondScreen(5) + FirstScreen() + SecondScreen(3), run.out);
  EXPECT_TRUE(m.ok) << m.why << "\n" << Visible(run.out);
}

struct LateLineEnd {
  const char* name;
  std::string writer;  // shell commands that write the input, pauses included
  std::vector<int> sizes;
};

void PrintTo(const LateLineEnd& l, std::ostream* os) { *os << l.name; }

class LineEndAfterS : public ::testing::TestWithParam<LateLineEnd> {};

// A grading script that writes the answer and its line end apart: after s a
// line is read in any case, so the line end is the answer's however late it
// comes, and never an empty size.
TEST_P(LineEndAfterS, IsTheAnswersHoweverLateItComes) {
  const Outcome run = RunFedBy(GetParam().writer);
  ExpectExit0(run);
  std::string pattern;
  for (int size : GetParam().sizes) pattern += FirstScreen() + SecondScreen(size);
  const Match m = MatchPattern(pattern, run.out);
  EXPECT_TRUE(m.ok) << m.why << "\n" << Visible(run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineEndAfterS,
    ::testing::Values(
        LateLineEnd{"After40ms", "printf '5\\ns'; sleep 0.04; printf '\\n3\\nn'", {5, 3}},
        LateLineEnd{"After70ms", "printf '5\\ns'; sleep 0.07; printf '\\n3\\nn'", {5, 3}},
        LateLineEnd{"After300ms", "printf '5\\ns'; sleep 0.3; printf '\\n3\\nn'", {5, 3}},
        LateLineEnd{"CrLfSplit", "printf '5\\r\\ns\\r'; sleep 0.3; printf '\\n3\\r\\nn'", {5, 3}},
        LateLineEnd{"AnEmptyLineAfterIt", "printf '5\\ns'; sleep 0.3; printf '\\n\\nn'", {5, 0}},
        LateLineEnd{"ASizeAfterIt", "printf '5\\ns'; sleep 0.3; printf '2\\nn'", {5, 2}}),
    [](const ::testing::TestParamInfo<LateLineEnd>& info) { return std::string(info.param.name); });

// A file saved by Notepad begins with UTF-8's byte-order mark: not part of
// the first answer. Anywhere else, or cut short, its bytes are characters.
TEST(Transcript, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xef\xbb\xbf";
  ExpectTranscript(bom + "5\nn", FirstScreen() + SecondScreen(5));
  ExpectTranscript(bom, FirstScreen() + SecondScreen(0));
  ExpectTranscript(bom + bom + "2\n4\nn", FirstScreen() + text::kInvalid + SecondScreen(4));
  ExpectTranscript("5\ns" + bom + "3\n7\nn",
                   FirstScreen() + SecondScreen(5) + FirstScreen() + text::kInvalid + SecondScreen(7));
  ExpectTranscript(
      "\xef\xbb"
      "5\n3\nn",
      FirstScreen() + text::kTooLarge + SecondScreen(3));
}

// The same when the pipe brings the mark one byte at a time.
TEST(Transcript, AByteOrderMarkArrivingByteByByteIsSkipped) {
  const Outcome run = RunFedBy(
      "printf '\\357'; sleep 0.1; printf '\\273'; sleep 0.1; printf '\\277'; sleep 0.1; printf '5\\nn'");
  ExpectExit0(run);
  const Match m = MatchPattern(FirstScreen() + SecondScreen(5), run.out);
  EXPECT_TRUE(m.ok) << m.why << "\n" << Visible(run.out);
}

// The text in UTF-16, with its byte-order mark, as Notepad's "Unicode" and
// Windows PowerShell 5.1's > write it. The text is valid UTF-8.
std::string Utf16(const std::string& utf8, bool big_endian) {
  std::string out;
  const auto unit = [&](unsigned u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  };
  unit(0xFEFF);
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned code = length == 1 ? c : c & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out;
}

struct Twin {
  const char* name;
  std::string utf8;
  std::string pattern;
};

void PrintTo(const Twin& t, std::ostream* os) { *os << t.name; }

class Utf16File : public ::testing::TestWithParam<Twin> {};

// A file saved as UTF-16, little or big endian, runs as its UTF-8 twin does.
TEST_P(Utf16File, RunsAsItsUtf8Twin) {
  ExpectTranscript(GetParam().utf8, GetParam().pattern);
  ExpectTranscript(Utf16(GetParam().utf8, false), GetParam().pattern);
  ExpectTranscript(Utf16(GetParam().utf8, true), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Utf16File,
    ::testing::Values(Twin{"OneTry", "5\nn", FirstScreen() + SecondScreen(5)},
                      Twin{"AsPowerShellWritesIt", "5\r\nn\r\n", FirstScreen() + SecondScreen(5)},
                      Twin{"TwoTries", "5\r\ns\r\n3\r\nn\r\n",
                           FirstScreen() + SecondScreen(5) + FirstScreen() + SecondScreen(3)},
                      Twin{"RejectedLines",
                           "abc\n\xc3\xa8\n\xc3\xa8\xc3\xa8\xc3\xa8\n\xe2\x82\xac"
                           "1\n42\nn",
                           FirstScreen() + text::kTooLarge + text::kInvalid + text::kTooLarge +
                               text::kInvalid + SecondScreen(42)},
                      Twin{"ACharacterOutsideTheBasicPlane",
                           "\xf0\x9f\x98\x80"
                           "1\n3\nn",
                           FirstScreen() + text::kInvalid + SecondScreen(3)},
                      Twin{"KeysAtTheQuestion", "0\nx\xc3\xa8\x1b[As0\nN",
                           FirstScreen() + SecondScreen(0) + FirstScreen() + SecondScreen(0)},
                      Twin{"NothingAfterTheMark", "", FirstScreen() + SecondScreen(0)}),
    [](const ::testing::TestParamInfo<Twin>& info) { return std::string(info.param.name); });

// What is no character in UTF-16 (half a pair, an odd last byte) is one
// character, as a byte that is no character is in UTF-8.
TEST(Transcript, BrokenUtf16IsACharacterEach) {
  // A first half with no second, then 1: two characters.
  ExpectTranscript(std::string("\xff\xfe\x00\xd8"
                               "1\x00\n\x00"
                               "3\x00\n\x00n\x00",
                               14),
                   FirstScreen() + text::kInvalid + SecondScreen(3));
  // A second half alone, then 1.
  ExpectTranscript(std::string("\xfe\xff\xdc\x00\x00"
                               "1\x00\n\x00"
                               "4\x00\n\x00n",
                               14),
                   FirstScreen() + text::kInvalid + SecondScreen(4));
  // 7, then an odd byte at the end: two characters, and the input is over.
  ExpectTranscript(std::string("\xff\xfe"
                               "7\x00\x41",
                               5),
                   FirstScreen() + text::kInvalid + SecondScreen(0));
}

// The mark of UTF-16 arriving one byte at a time, and its units split.
TEST(Transcript, AUtf16ByteOrderMarkArrivingByteByByteIsRecognised) {
  const Outcome run = RunFedBy(
      "printf '\\377'; sleep 0.1; printf '\\376'; sleep 0.1; printf '5'; sleep 0.1; printf '\\000\\n'; "
      "sleep 0.1; printf '\\000n\\000'");
  ExpectExit0(run);
  const Match m = MatchPattern(FirstScreen() + SecondScreen(5), run.out);
  EXPECT_TRUE(m.ok) << m.why << "\n" << Visible(run.out);
}

TEST(Transcript, EndOfInputAtTheQuestionEndsLikeN) {
  ExpectTranscript("4\n", FirstScreen() + SecondScreen(4));
  ExpectTranscript("4\nxyz\x1b[A", FirstScreen() + SecondScreen(4));
}

TEST(Transcript, EndOfInputGivesZeroAtOnceFromThenOn) {
  ExpectTranscript("", FirstScreen() + SecondScreen(0));
  // A last line without a line feed is a line like the others.
  ExpectTranscript("5", FirstScreen() + SecondScreen(5));
  ExpectTranscript("abc", FirstScreen() + text::kTooLarge + SecondScreen(0));
}

// Other than --help and --version, arguments change nothing; nor do those
// two after "--".
TEST(Transcript, ArgumentsAreIgnored) {
  std::vector<std::string> argv = ProgramCommand();
  argv.insert(argv.end(), {"-h", "7", "x", "--helpme", "--", "--help", "--version"});
  Outcome run = RunPiped(argv, "2\nn");
  ExpectExit0(run);
  Match m = MatchPattern(FirstScreen() + SecondScreen(2), run.out);
  EXPECT_TRUE(m.ok) << m.why;
}

// As every installed program: --help and --version print and end with 0,
// reading nothing; the first of them counts, wherever it is.
TEST(Transcript, HelpAndVersionPrintAndEndWith0) {
  const auto run_with = [](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = ProgramCommand();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome run = RunPiped(argv, "5\nn");
    ExpectExit0(run);
    EXPECT_EQ(run.err, "");
    std::string out;
    for (char c : run.out)
      if (c != '\r' || !RunsWindowsProgram()) out += c;
    return out;
  };
  // The same look finds the exercise when it does run.
  const std::string exercise = run_with({});
  ASSERT_NE(exercise.find(text::kBanner), std::string::npos) << Visible(exercise);
  ASSERT_NE(exercise.find(text::kPrompt), std::string::npos) << Visible(exercise);
  const std::string help = run_with({"--help"});
  EXPECT_EQ(help.rfind("Uso: velmorast [--help | --version]\n", 0), 0u) << Visible(help);
  EXPECT_NE(help.find("  --version  mostra la versione ed esce\n"), std::string::npos) << Visible(help);
  EXPECT_EQ(help.find(text::kBanner), std::string::npos) << "the exercise ran";
  EXPECT_EQ(help.find(text::kPrompt), std::string::npos) << "the exercise ran";
  const std::string version = run_with({"--version"});
  EXPECT_EQ(version.rfind("velmorast 1.", 0), 0u) << Visible(version);
  EXPECT_EQ(version.find(text::kBanner), std::string::npos) << "the exercise ran";
  EXPECT_EQ(version.find(text::kPrompt), std::string::npos) << "the exercise ran";
  EXPECT_EQ(run_with({"7", "--version", "--help"}), version);
  EXPECT_EQ(run_with({"x", "--help", "--version"}), help);
}

// A 64 MiB line is read and thrown away as it comes: it needs no more memory
// than a short one, and gets the message once. The line is written in pieces,
// so that this process stays small: the child's peak counts what it had when
// it was forked from here.
TEST(Transcript, AHugeLineNeedsNoMoreMemoryThanAShortOne) {
  auto peak_for = [](const std::vector<Piece>& input) {
    Outcome run = RunPiped(ProgramCommand(), input, 60000);
    ExpectExit0(run);
    Match m = MatchPattern(FirstScreen() + text::kTooLarge + SecondScreen(0), run.out);
    EXPECT_TRUE(m.ok) << m.why;
    return run.peak_kib;
  };
  const long short_kib = peak_for({{"123\n0\nn"}});
  const long huge_kib = peak_for({{"9", 64 << 20}, {"\n0\nn"}});
  ASSERT_GT(short_kib, 0) << "no peak memory figure";
  EXPECT_LT(huge_kib - short_kib, 1024)
      << "peak memory " << short_kib << " KiB for a short line, " << huge_kib << " KiB for 64 MiB";
}

// The generator is seeded once, with the time in seconds, and the second try
// goes on where the first left off: srand/rand here give the same values.
TEST(Transcript, NumbersContinueOneSequenceSeededWithTheTime) {
  time_t before = std::time(nullptr);
  Match m = ExpectTranscript("6\ns5\nn", FirstScreen() + SecondScreen(6) + FirstScreen() + SecondScreen(5));
  time_t after = std::time(nullptr);
  ASSERT_EQ(m.numbers.size(), 11u);
  bool found = false;
  for (time_t seed = before; seed <= after && !found; ++seed) {
    std::srand(static_cast<unsigned>(seed));
    // Microsoft's rand: the same generator whatever the compiler.
    unsigned state = static_cast<unsigned>(seed);
    auto rand = [&] {
      if (!RunsWindowsProgram()) return std::rand();
      state = state * 214013u + 2531011u;
      return static_cast<int>((state >> 16) & 0x7FFF);
    };
    found = true;
    for (long v : m.numbers) found = found && v == rand() % 100 + 1;
  }
  EXPECT_TRUE(found) << "no seed between " << before << " and " << after << " gives these values";
}

TEST(Transcript, NoMemoryForTheArrayIsOneLineOnStandardErrorAndStatus1) {
  if (const char* why = NoPreloading()) GTEST_SKIP() << why;
  Outcome run = RunPiped(ProgramCommand(), "7\nn", 20000, FailingNewEnv(28));
  ASSERT_TRUE(ExitedWith(run.status, 1));
  EXPECT_EQ(run.out, FirstScreen() + text::kBanner);
  EXPECT_EQ(run.err, "\n\tmemoria insufficiente: impossibile creare l'array\n");
  // Other sizes still work with the same library loaded.
  Outcome other = RunPiped(ProgramCommand(), "6\nn", 20000, FailingNewEnv(28));
  ExpectExit0(other);
}

}  // namespace
