// How the sources meet a compiler: one that is older than C++11 is told at
// once what to do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "pipes.h"

namespace {

// The program's sources, beside the tests' own folder.
std::string SourceDir() {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/")) + "/src/";
}

// The first line of a compiler's messages that reports an error.
std::string FirstError(const std::string& messages) {
  for (size_t at = 0; at < messages.size();) {
    size_t end = messages.find('\n', at);
    if (end == std::string::npos) end = messages.size();
    const std::string line = messages.substr(at, end - at);
    if (line.find("error") != std::string::npos) return line;
    at = end + 1;
  }
  return "";
}

// Dev-C++ 5.11 starts g++ with -std=gnu++98: the first error names the
// option that mends it, in every file of the program that a POSIX build has.
TEST(Build, ACompilerOlderThanCxx11IsToldToUseStdCxx11) {
  int compilers = 0;
  for (const std::string compiler : {"/usr/bin/g++", "/usr/bin/clang++"}) {
    if (access(compiler.c_str(), X_OK) != 0) continue;
    ++compilers;
    for (const std::string file : {"Velmorast.cpp", "console.cpp", "console_posix.cpp"}) {
      SCOPED_TRACE(compiler + " " + file);
      const Outcome run =
          RunPiped({compiler, "-std=gnu++98", "-fsyntax-only", SourceDir() + file}, "", 120000);
      ASSERT_TRUE(Exited(run.status));
      EXPECT_NE(WEXITSTATUS(run.status), 0);
      EXPECT_NE(FirstError(run.err).find("-std=c++11"), std::string::npos) << run.err;
    }
  }
  if (compilers == 0) GTEST_SKIP() << "needs /usr/bin/g++ or /usr/bin/clang++";
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What follows the marker up to the first of the characters that end it.
std::string After(const std::string& text, const std::string& marker, const char* ends) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "(no " + marker + ")";
  const size_t from = at + marker.size();
  return text.substr(from, text.find_first_of(ends, from) - from);
}

// The project's version is what --version prints, what the manual page
// heads, and what a build by hand (the fallback in console.cpp) prints.
TEST(Build, TheVersionIsTheProjectsEverywhere) {
  const std::string root = SourceDir() + "../";
  const std::string project = After(Contents(root + "CMakeLists.txt"), "project(velmorast VERSION ", " )");
  ASSERT_FALSE(project.empty());
  EXPECT_EQ(After(Contents(root + "src/console.cpp"), "#define VELMORAST_VERSIONE \"", "\""), project);
  EXPECT_EQ(After(Contents(root + "doc/velmorast.1"), "\"velmorast ", "\""), project);
  const Outcome run = RunPiped({VELMORAST_PROGRAM, "--version"}, "");
  ASSERT_TRUE(ExitedWith(run.status, 0));
  EXPECT_EQ(After(run.out, "velmorast ", "\n"), project) << run.out;
}

}  // namespace
