/*
 * Builds the screens a run should print as patterns, matches real output against them and turns
 * arbitrary bytes into names. FirstScreen, TableRows and SecondScreen join the text:: pieces; in a
 * pattern {N} stands for a decimal number and {A} for an address. MatchPattern walks pattern and
 * text side by side, collects those values and quotes both sides through Visible when they part.
 * ReadableName works apart from this, naming one character at a time with CharacterAt.
 */
#include "transcript.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

std::string FirstScreen() { return text::kBanner + text::kIntro + text::kPrompt; }

std::string TableRows(int n) {
  std::string rows = text::kHeader;
  for (int i = 0; i < n; ++i) rows += "\n\t\t *(p+" + std::to_string(i) + ")\t\t  {N}\t\t{A}";
  return rows;
}

// With n of 0 or less the table's header is left out along with its rows.
std::string SecondScreen(int n) { return text::kBanner + (n > 0 ? TableRows(n) : "") + text::kQuestion; }

std::string Visible(const std::string& s) {
  std::string out;
  // c is unsigned so that the byte C3 prints as \xc3; a negative char would be widened to
  // ffffffc3.
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

namespace {

// The name of the UTF-8 character at s[at], or of the byte there when it
// starts none; its length in bytes goes to length.
std::string CharacterAt(const std::string& s, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  // C0 and C1 could only start overlong forms, so they count as single bytes, like stray
  // continuation bytes.
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (lead >= 0xF5 || at + length > s.size()) length = 1;
  // The mask keeps the lead byte's payload. For E2 82 AC, c goes from 2 to 0x82 to 0x20AC, which
  // is named euro.
  uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    // A wrong continuation byte ends the loop and leaves the lead byte to stand alone; c no longer
    // matters, as the x_ branch below returns first.
    if ((byte(at + i) & 0xC0) != 0x80) length = 1;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  char hex[16];
  if (length == 1 && lead >= 0x80) {
    std::snprintf(hex, sizeof hex, "x_%02x", lead);
    return hex;
  }
  static const std::map<uint32_t, std::string> names = {{'\0', "nul"},
                                                        {'\t', "tab"},
                                                        {'\n', "lf"},
                                                        {'\r', "cr"},
                                                        {0x1B, "esc"},
                                                        {' ', "space"},
                                                        {'+', "plus"},
                                                        {'-', "minus"},
                                                        {'.', "dot"},
                                                        {0xE8, "e_grave"},
                                                        {0xE9, "e_acute"},
                                                        {0x20AC, "euro"},
                                                        {0x1F600, "grinning_face"}};
  if (auto known = names.find(c); known != names.end()) return known->second;
  if (c < 0x80 && std::isalnum(static_cast<int>(c))) return std::string(1, static_cast<char>(c));
  std::snprintf(hex, sizeof hex, "u%04x", c);
  return hex;
}

}  // namespace

std::string ReadableName(const std::string& s) {
  struct Word {
    std::string text;
    bool alnum;  // a letter or a digit, written next to its like with no _
  };
  std::vector<Word> words;
  for (size_t at = 0, length = 0; at < s.size(); at += length) {
    const std::string name = CharacterAt(s, at, length);
    words.push_back({name, length == 1 && std::isalnum(static_cast<unsigned char>(s[at]))});
  }
  if (words.empty()) return "empty";
  std::string name;
  bool last_alnum = false;
  for (size_t i = 0; i < words.size();) {
    size_t run = 1;
    while (i + run < words.size() && words[i + run].text == words[i].text) ++run;
    Word word = words[i];
    // Up to three equal characters are written out one by one, so "+++" gives plus_plus_plus; four
    // or more become one word, so "----" gives 4_times_minus.
    if (run > 3) {
      // alnum is false here to keep the next digit apart: "11115" gives 4_times_1_5.
      word = {std::to_string(run) + "_times_" + word.text, false};
    } else {
      run = 1;
    }
    if (!name.empty() && !(word.alnum && last_alnum)) name += "_";
    name += word.text;
    last_alnum = word.alnum;
    i += run;
  }
  // CTest's test discovery takes a name of digits alone for a case's index
  // and puts the printed parameter in its place.
  if (name.find_first_not_of("0123456789") == std::string::npos) name = "digits_" + name;
  return name;
}

size_t MsvcAddressLength(const std::string& s) {
  size_t n = 0;
  while (n < s.size() && isxdigit(static_cast<unsigned char>(s[n])) &&
         !islower(static_cast<unsigned char>(s[n])))
    ++n;
  // Only full-width addresses count, 16 or 8 digits. A lower-case letter ends the run, so 0012ff60
  // stops at 4 digits and gives 0.
  return n == 16 || n == 8 ? n : 0;
}

Match MatchPattern(const std::string& pattern, const std::string& text) {
  Match m;
  size_t p = 0, t = 0;
  auto fail = [&](const std::string& what) {
    m.why = what + " at pattern offset " + std::to_string(p) + ": expected \"" +
            Visible(pattern.substr(p, 60)) + "\", got \"" + Visible(text.substr(t, 60)) + "\"";
    return m;
  };
  while (p < pattern.size()) {
    if (pattern.compare(p, 3, "{N}") == 0) {
      size_t start = t;
      while (t < text.size() && isdigit(static_cast<unsigned char>(text[t]))) ++t;
      // Nine digits at most, so that the value fits even a 32-bit long.
      if (t == start || t - start > 9) return fail("no number");
      m.numbers.push_back(std::stol(text.substr(start, t - start)));
      p += 3;
    } else if (pattern.compare(p, 3, "{A}") == 0) {
      // Taken before any 0x is skipped, so the offset points at the prefix, while start moves past
      // it.
      m.address_offsets.push_back(t);
      size_t start = t;
      if (text.compare(t, 2, "0x") == 0) {
        start = t += 2;
        while (t < text.size() && isxdigit(static_cast<unsigned char>(text[t])) &&
               !isupper(static_cast<unsigned char>(text[t])))
          ++t;
        if (t == start || t - start > 16) return fail("no address");
      } else {
        // Cut to 16 characters, so hex digits after a 16-digit address are left for the rest of
        // the pattern to match.
        t += MsvcAddressLength(text.substr(t, 16));
        if (t == start) return fail("no address");
      }
      m.addresses.push_back(std::stoull(text.substr(start, t - start), nullptr, 16));
      p += 3;
    } else {
      if (t >= text.size() || text[t] != pattern[p]) return fail("mismatch");
      ++p;
      ++t;
    }
  }
  // Without this a text that merely begins with the pattern would pass.
  if (t != text.size()) return fail("extra output");
  m.ok = true;
  return m;
}
