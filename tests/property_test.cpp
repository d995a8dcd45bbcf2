// Random byte streams piped to the program: whatever comes in, it ends by
// itself with status 0, and its output is a transcript it can produce.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "harness.h"
#include "pipes.h"
#include "terminal.h"
#include "transcript.h"

namespace {

// Reads a transcript as the program writes it: tries, each with the first
// screen, any number of messages, the second screen with its table, and the
// question; the next try follows only after the question.
class TranscriptReader {
 public:
  explicit TranscriptReader(const std::string& out) : out_(out) {}

  // Empty when the whole transcript reads; otherwise where and why not.
  std::string Read() {
    do {
      if (!Eat(FirstScreen())) return Fail("first screen");
      while (Eat(text::kTooLarge) || Eat(text::kInvalid)) {
      }
      if (!Eat(text::kBanner)) return Fail("banner of the second screen");
      if (Eat(text::kHeader)) {
        std::string why = Table();
        if (!why.empty()) return why;
      }
      if (!Eat(text::kQuestion)) return Fail("question");
    } while (at_ < out_.size());
    return "";
  }

  int tries() const { return tries_; }

 private:
  std::string Table() {
    int rows = 0;
    unsigned long long previous = 0;
    while (Eat("\n\t\t *(p+" + std::to_string(rows) + ")\t\t  ")) {
      unsigned long long value = Number(10);
      if (value < 1 || value > 100) return Fail("content from 1 to 100");
      if (!Eat("\t\t") || (MsvcAddressLength(out_.substr(at_, 16)) == 0 && !Eat("0x")))
        return Fail("address");
      unsigned long long address = Number(16);
      if (rows > 0 && address != previous + 4) return Fail("address 4 after the previous one");
      previous = address;
      ++rows;
    }
    if (rows < 1 || rows > 99) return Fail("1 to 99 rows");
    return "";
  }

  bool Eat(const std::string& s) {
    if (out_.compare(at_, s.size(), s) != 0) return false;
    at_ += s.size();
    if (s == FirstScreen()) ++tries_;
    return true;
  }

  unsigned long long Number(int base) {
    size_t start = at_;
    while (at_ < out_.size() && (base == 16 ? isxdigit(static_cast<unsigned char>(out_[at_]))
                                            : isdigit(static_cast<unsigned char>(out_[at_]))))
      ++at_;
    if (at_ == start || at_ - start > 16) return 0;
    return std::stoull(out_.substr(start, at_ - start), nullptr, base);
  }

  std::string Fail(const std::string& expected) {
    return "expected " + expected + " at offset " + std::to_string(at_) + ", got \"" +
           Visible(out_.substr(at_, 80)) + "\"";
  }

  const std::string& out_;
  size_t at_ = 0;
  int tries_ = 0;
};

// Pieces of input, each as likely as the others; digits and line feeds are
// repeated so that many lines are accepted and tries go on.
const std::vector<std::string> kPieces = {"0",
                                          "1",
                                          "2",
                                          "5",
                                          "9",
                                          "07",
                                          "42",
                                          "99",
                                          "100",
                                          "\n",
                                          "\n",
                                          "\n",
                                          "\r\n",
                                          "\r",
                                          "\t",
                                          " ",
                                          "a",
                                          "x",
                                          "s",
                                          "n",
                                          "S",
                                          "N",
                                          "s",
                                          "n",
                                          "-",
                                          "+",
                                          "\x1b",
                                          "\x1b[A",
                                          "\x1bOS",
                                          "\x1b[1;2S",
                                          "\x1b[3~",
                                          "\x1bs",
                                          "\x1bn",
                                          "\x1bOs",
                                          "\x1b[15~",
                                          std::string("\0", 1),
                                          "\xc3\xa8",
                                          "\xe2\x82\xac",
                                          "\xf0\x9f\x98\x80",
                                          "\xff",
                                          "\x80",
                                          "\xc3",
                                          "\xe2\x82",
                                          "\x04"};

std::string RandomStream(std::mt19937& random) {
  std::uniform_int_distribution<size_t> length(0, 120);
  std::uniform_int_distribution<size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string stream;
  for (size_t n = length(random); n > 0; --n) {
    if (byte(random) < 8)
      stream += static_cast<char>(byte(random));  // now and then any byte
    else
      stream += kPieces[piece(random)];
  }
  return stream;
}

// VELMORAST_STREAMS: how many of the streams to run (1000 when unset); the
// first ones are always the same. The wine run takes fewer: each start of a
// Windows program costs it a tenth of a second.
int Streams() {
  const char* streams = std::getenv("VELMORAST_STREAMS");
  return streams ? std::atoi(streams) : 1000;
}

TEST(Property, AnyInputEndsWithStatus0AndAValidTranscript) {
  std::mt19937 random(20261218);
  const int streams = Streams();
  ASSERT_GT(streams, 0) << "VELMORAST_STREAMS: a number of streams";
  int tries = 0;
  for (int i = 0; i < streams; ++i) {
    const std::string input = RandomStream(random);
    Outcome run = RunProgram(input, 10000);
    ASSERT_NE(run.status, -1) << "did not end by itself on \"" << Visible(input) << "\"";
    ASSERT_TRUE(ExitedWith(run.status, 0))
        << "on \"" << Visible(input) << "\", stderr \"" << Visible(run.err) << "\", stdout ("
        << run.out.size() << " bytes) ends \""
        << Visible(run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 200))) << "\"";
    ASSERT_EQ(run.err, "") << "on \"" << Visible(input) << "\"";
    TranscriptReader reader(run.out);
    std::string why = reader.Read();
    ASSERT_EQ(why, "") << "on \"" << Visible(input) << "\"";
    tries += reader.tries();
  }
  EXPECT_GT(tries, streams) << "the streams should make many tries, not only one each";
}

}  // namespace
