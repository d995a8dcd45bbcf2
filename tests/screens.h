// What the screen must show at each step of a try, checked on the screen
// alone, so that the same checks hold for any build of the program.
#ifndef VELMORAST_TESTS_SCREENS_H
#define VELMORAST_TESTS_SCREENS_H

#include <string>
#include <vector>

#include "terminal.h"

const std::string kEnter = "\r";  // what the Enter key sends

std::string Crlf(const std::string& s);
size_t Count(const std::string& s, const std::string& sub);

// The screen and the cursor are what these bytes draw on an empty screen.
void ExpectScreen(const Terminal& term, const std::string& bytes);

// The rows (right-trimmed) and the cursor that these bytes draw on an empty
// screen, worked out here with tab stops every 8 columns and nothing else:
// a check of the terminal that does not ask the terminal library.
struct Drawn {
  std::vector<std::string> rows;
  VTermPos cursor;
};
Drawn Draw(const std::string& bytes);
// The row the cursor is left on: text::kQuestion's is the question's row.
std::string LastRow(const std::string& bytes);

// One row of the table as the terminal shows it: "*(p+I)", the content, the address.
struct TableRow {
  std::string position, content, address;
};
bool ParseTableRow(const std::string& line, TableRow& row);

// Waits for the question, then: the banner, a table of exactly that many rows
// (contents 1 to 100, addresses 4 apart) and the question, and nothing else.
void ExpectSecondScreen(Terminal& term, int size);

#endif
