#include "transcript.h"

#include <cstdio>

std::string FirstScreen() { return text::kBanner + text::kIntro + text::kPrompt; }

std::string TableRows(int n) {
  std::string rows = text::kHeader;
  for (int i = 0; i < n; ++i) rows += "\n\t\t *(p+" + std::to_string(i) + ")\t\t  {N}\t\t{A}";
  return rows;
}

std::string SecondScreen(int n) { return text::kBanner + (n > 0 ? TableRows(n) : "") + text::kQuestion; }

std::string Visible(const std::string& s) {
  std::string out;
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

size_t MsvcAddressLength(const std::string& s) {
  size_t n = 0;
  while (n < s.size() && isxdigit(static_cast<unsigned char>(s[n])) &&
         !islower(static_cast<unsigned char>(s[n])))
    ++n;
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
      if (t == start || t - start > 9) return fail("no number");
      m.numbers.push_back(std::stol(text.substr(start, t - start)));
      p += 3;
    } else if (pattern.compare(p, 3, "{A}") == 0) {
      m.address_offsets.push_back(t);
      size_t start = t;
      if (text.compare(t, 2, "0x") == 0) {
        start = t += 2;
        while (t < text.size() && isxdigit(static_cast<unsigned char>(text[t])) &&
               !isupper(static_cast<unsigned char>(text[t])))
          ++t;
        if (t == start || t - start > 16) return fail("no address");
      } else {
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
  if (t != text.size()) return fail("extra output");
  m.ok = true;
  return m;
}
