#include "screens.h"

#include <regex>
#include <sstream>
#include <vector>

#include "transcript.h"

std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += (c == '\n') ? std::string("\r\n") : std::string(1, c);
  return out;
}

size_t Count(const std::string& s, const std::string& sub) {
  size_t n = 0;
  for (size_t at = s.find(sub); at != std::string::npos; at = s.find(sub, at + 1)) ++n;
  return n;
}

void ExpectScreen(const Terminal& term, const std::string& bytes) {
  Rendered expected = Render(bytes);
  EXPECT_EQ(term.Text(), expected.text);
  EXPECT_EQ(term.Cursor().row, expected.cursor.row);
  EXPECT_EQ(term.Cursor().col, expected.cursor.col);
}

void ExpectSecondScreen(Terminal& term, int size) {
  ASSERT_TRUE(term.WaitForText("vuoi effettuare un'altra prova (s / n) ?")) << term.Text();
  term.Settle();
  // The rows as drawn give the contents and the addresses; everything else
  // must be exactly the program's texts.
  static const std::regex row(R"(^ +\*\(p\+(\d+)\) +(\d+) +((0x)?[0-9a-fA-F]+)$)");
  std::vector<std::string> contents, addresses;
  std::istringstream lines(term.Text());
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    EXPECT_EQ(m[1].str(), std::to_string(contents.size()));
    contents.push_back(m[2]);
    addresses.push_back(m[3]);
  }
  ASSERT_EQ(contents.size(), static_cast<size_t>(size)) << term.Text();
  for (size_t i = 0; i < contents.size(); ++i) {
    int v = std::stoi(contents[i]);
    EXPECT_TRUE(v >= 1 && v <= 100) << "content " << v;
    if (i > 0) {
      EXPECT_EQ(std::stoull(addresses[i], nullptr, 16), std::stoull(addresses[i - 1], nullptr, 16) + 4)
          << "addresses of rows " << i - 1 << " and " << i;
    }
  }
  std::string expected = text::kBanner;
  if (size > 0) {
    expected += text::kHeader;
    for (size_t i = 0; i < contents.size(); ++i)
      expected += "\n\t\t *(p+" + std::to_string(i) + ")\t\t  " + contents[i] + "\t\t" + addresses[i];
  }
  ExpectScreen(term, expected + text::kQuestion);
}
