// Prints each code that _getch returns as [n], until q: what a key typed on
// wine's console reaches a Windows program as.
#include <conio.h>

#include <cstdio>

int main() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) {
    const int c = _getch();
    std::printf("[%d]", c);
    std::fflush(stdout);
    if (c == 'q' || c == EOF) return 0;
  }
}
