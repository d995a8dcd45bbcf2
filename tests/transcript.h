// The program's texts, and whole transcripts written as patterns.
#ifndef VELMORAST_TESTS_TRANSCRIPT_H
#define VELMORAST_TESTS_TRANSCRIPT_H

#include <string>
#include <vector>

namespace text {
// Every screen the tests expect, native and in the page (tests/web/texts.js
// reads this namespace), is made of these texts. The banner is titolo()'s in
// src/Velmorast.cpp: a teacher who puts their own there puts it here too.
inline const std::string kBanner = "\n\tVelmorast\tOrdwenica\n\n\tBrastelvine\n\n";
inline const std::string kIntro =
    "\n\tCreazione di un array dinamico contenente numeri interi compresi"
    "\n\n\ttra 1 e 100, attraverso l'operatore new e un un puntatore.\n\n\n";
inline const std::string kPrompt = "\n\tinserisci la dimensione desiderata : ";
inline const std::string kTooLarge = "\n\n\tdimensione troppo grande, ripeti : ";
inline const std::string kInvalid = "\n\n\terrore,ci sono caratteri non consentiti, ripeti : ";
inline const std::string kHeader = "\n\t\tposizione\tcontenuto\tindirizzo\n";
inline const std::string kQuestion = "\n\n\tvuoi effettuare un'altra prova (s / n) ? ";
inline const std::string kClear = "\x1b[H\x1b[2J\x1b[3J";
}  // namespace text

// In a pattern, {N} stands for a decimal number and {A} for an address as
// the output stream prints a pointer: 0x and lowercase hexadecimal digits, or
// as Microsoft's library does, all the digits of a pointer in uppercase.
std::string FirstScreen();        // banner, introduction, prompt (no clearing)
std::string TableRows(int n);     // header and n rows, numbers and addresses as patterns
std::string SecondScreen(int n);  // banner, table when n > 0, question

struct Match {
  bool ok = false;
  std::string why;            // where it stopped matching
  std::vector<long> numbers;  // what {N} matched, in order
  std::vector<unsigned long long> addresses;
  std::vector<size_t> address_offsets;  // where each address starts in the text
};
Match MatchPattern(const std::string& pattern, const std::string& text);
// 16 or 8 (the digits of a 64- or 32-bit pointer) if s starts with an address
// in Microsoft's form, 0 otherwise.
size_t MsvcAddressLength(const std::string& s);

// Shows control characters, so that a failure message is readable.
std::string Visible(const std::string& s);

// An input line as a test's name: letters and digits as they are, any other
// character as a word ("1 2" is 1_space_2, "\xc3\xa8" is e_grave, a byte that
// is no character x_ff), a run of more than three alike as a count
// (5000_times_7), digits alone after digits_ (digits_07), and "" as empty.
std::string ReadableName(const std::string& s);

#endif
