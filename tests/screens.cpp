#include "screens.h"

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

namespace {

bool AllOf(const std::string& s, const char* set) {
  return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

// The next run of characters from `set` at `at`, and `at` moved past it.
std::string Take(const std::string& s, size_t& at, const char* set) {
  size_t end = s.find_first_not_of(set, at);
  if (end == std::string::npos) end = s.size();
  std::string taken = s.substr(at, end - at);
  at = end;
  return taken;
}

}  // namespace

bool ParseTableRow(const std::string& line, TableRow& row) {
  // "   *(p+I)    CONTENT    ADDRESS", as the terminal draws the tabs.
  size_t at = 0;
  if (Take(line, at, " ").empty() || line.compare(at, 4, "*(p+") != 0) return false;
  at += 4;
  std::string position = Take(line, at, "0123456789");
  if (position.empty() || line.compare(at, 1, ")") != 0) return false;
  ++at;
  if (Take(line, at, " ").empty()) return false;
  std::string content = Take(line, at, "0123456789");
  if (content.empty() || Take(line, at, " ").empty()) return false;
  std::string address = line.substr(at);
  if (address.compare(0, 2, "0x") == 0) address = address.substr(2);
  if (!AllOf(address, "0123456789abcdefABCDEF")) return false;
  row = TableRow{position, content, line.substr(at)};
  return true;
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
  std::vector<std::string> contents, addresses;
  std::istringstream lines(term.Text());
  for (std::string line; std::getline(lines, line);) {
    TableRow row;
    if (!ParseTableRow(line, row)) continue;
    EXPECT_EQ(row.position, std::to_string(contents.size()));
    contents.push_back(row.content);
    addresses.push_back(row.address);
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
