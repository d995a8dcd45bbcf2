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

Drawn Draw(const std::string& bytes) {
  // One cell per character (a UTF-8 sequence, as a teacher's banner may have
  // accented letters), every character one column wide.
  std::vector<std::vector<std::string>> cells(1);
  Drawn d{{}, {0, 0}};
  for (char c : bytes) {
    std::vector<std::string>& row = cells.back();
    const size_t col = static_cast<size_t>(d.cursor.col);
    if (c == '\n') {
      cells.emplace_back();
      d.cursor.col = 0;
    } else if (c == '\t') {
      d.cursor.col = (d.cursor.col / 8 + 1) * 8;
    } else if ((static_cast<unsigned char>(c) & 0xc0) == 0x80 && col > 0 && col <= row.size()) {
      row[col - 1] += c;  // the rest of the character before
    } else {
      if (row.size() <= col) row.resize(col + 1, " ");
      row[col] = std::string(1, c);
      ++d.cursor.col;
    }
  }
  for (const std::vector<std::string>& row : cells) {
    std::string line;
    for (const std::string& cell : row) line += cell;
    d.rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  d.cursor.row = static_cast<int>(d.rows.size()) - 1;
  return d;
}

std::string LastRow(const std::string& bytes) { return Draw(bytes).rows.back(); }

void ExpectScreen(const Terminal& term, const std::string& bytes) {
  Rendered expected = Render(bytes);
  EXPECT_EQ(term.Text(), expected.text);
  EXPECT_EQ(term.Cursor().row, expected.cursor.row);
  EXPECT_EQ(term.Cursor().col, expected.cursor.col);
}

namespace {

// The second screen that the rows now drawn stand for: the banner, the table
// with the contents and addresses as drawn, the question.
Rendered SecondScreenOf(const Terminal& term, int size, std::vector<TableRow>& rows) {
  rows.clear();
  std::istringstream lines(term.Text());
  for (std::string line; std::getline(lines, line);) {
    TableRow row;
    if (ParseTableRow(line, row)) rows.push_back(row);
  }
  std::string expected = text::kBanner;
  if (size > 0) {
    expected += text::kHeader;
    for (size_t i = 0; i < rows.size(); ++i)
      expected += "\n\t\t *(p+" + std::to_string(i) + ")\t\t  " + rows[i].content + "\t\t" + rows[i].address;
  }
  return Render(expected + text::kQuestion);
}

bool Shows(const Terminal& term, const Rendered& screen) {
  return term.Text() == screen.text && term.Cursor().row == screen.cursor.row &&
         term.Cursor().col == screen.cursor.col;
}

}  // namespace

void ExpectSecondScreen(Terminal& term, int size) {
  // The question may be on the screen already (a redraw after fg): wait until
  // the whole screen is the second one, then for the program to be quiet, and
  // only then judge it.
  std::vector<TableRow> rows;
  term.WaitUntil([&] { return Shows(term, SecondScreenOf(term, size, rows)); });
  term.Settle();
  // The rows as drawn give the contents and the addresses; everything else
  // must be exactly the program's texts.
  const Rendered expected = SecondScreenOf(term, size, rows);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].position, std::to_string(i));
  ASSERT_EQ(rows.size(), static_cast<size_t>(size)) << term.Text();
  for (size_t i = 0; i < rows.size(); ++i) {
    int v = std::stoi(rows[i].content);
    EXPECT_TRUE(v >= 1 && v <= 100) << "content " << v;
    if (i > 0) {
      EXPECT_EQ(std::stoull(rows[i].address, nullptr, 16), std::stoull(rows[i - 1].address, nullptr, 16) + 4)
          << "addresses of rows " << i - 1 << " and " << i;
    }
  }
  EXPECT_EQ(term.Text(), expected.text);
  EXPECT_EQ(term.Cursor().row, expected.cursor.row);
  EXPECT_EQ(term.Cursor().col, expected.cursor.col);
}
