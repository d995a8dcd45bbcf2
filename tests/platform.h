// What the tests do differently from one system to another, in one place:
// everything else in them is plain POSIX.
#ifndef VELMORAST_TESTS_PLATFORM_H
#define VELMORAST_TESTS_PLATFORM_H

#include <sys/resource.h>

#include <fstream>
#include <string>

// The peak resident memory of a child that wait4 reaped, in KiB: ru_maxrss
// counts kilobytes on Linux and the BSDs, bytes on macOS.
inline long PeakKib(const rusage& usage) {
#if defined(__APPLE__)
  return static_cast<long>(usage.ru_maxrss / 1024);
#else
  return static_cast<long>(usage.ru_maxrss);
#endif
}

// Why a library loaded first (LD_PRELOAD) cannot replace the C++ library's
// operator new[] for the program here; nullptr where it can.
inline const char* NoPreloading() {
#if defined(__APPLE__)
  return "on macOS the program binds operator new[] to libc++ by name (two-level namespace): a library "
         "inserted with DYLD_INSERT_LIBRARIES cannot replace it";
#else
  return nullptr;
#endif
}

// The processor's name, for the benchmark's heading.
inline std::string ProcessorName() {
#if defined(__linux__)
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
#endif
  return "unknown processor";
}

#endif
