// A stand-in for cmd.exe, named by COMSPEC in the wine run: where the output
// is not a console, its "cls" writes a form feed, as Windows' own cmd does
// (wine's writes nothing there, which would hide a clearing of a file).
// On a console it hands the command to the real cmd.
#include <io.h>
#include <process.h>

#include <cstdio>

int main(int, char** argv) {
  if (!_isatty(_fileno(stdout))) {
    std::fputc('\f', stdout);
    return 0;
  }
  return static_cast<int>(_spawnv(_P_WAIT, "C:\\windows\\system32\\cmd.exe", argv));
}
