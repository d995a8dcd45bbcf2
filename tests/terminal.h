// A program run inside a pseudo-terminal, with libvterm as the screen the user
// looks at: type bytes or keys, wait for text, read rows and the cursor.
#ifndef VELMORAST_TESTS_TERMINAL_H
#define VELMORAST_TESTS_TERMINAL_H

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <functional>
#include <string>
#include <vector>

// How long a test waits for something the program should do at once: long
// enough for wine's console on a loaded two-core machine; a pass never waits it out.
constexpr int kWait = 30000;

// The command line under test: VELMORAST_COMMAND (words split on spaces)
// when set, the program built next to the tests otherwise.
std::vector<std::string> ProgramCommand();
// VELMORAST_OWN_CONSOLE=1: the command draws its own console on the terminal
// and switches it to raw mode itself (wine does): keys are typed only then.
bool CommandHasOwnConsole();
// The command line runs a Windows program (a word ends in .exe, as under
// wine): its text-mode output ends lines with CR LF, and its C runtime is
// Microsoft's.
bool RunsWindowsProgram(const std::vector<std::string>& argv = ProgramCommand());

// The environment that makes operator new[] fail for arrays of that many
// bytes (the sanitizers' runtime then lets the library come first). Where
// NoPreloading() (platform.h) gives a reason, it cannot work: skip the test.
std::vector<std::string> FailingNewEnv(int bytes);

// In a child process: starts the command with these extra NAME=value pairs.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env);

struct TerminalOptions {
  int rows = 40;
  int cols = 100;
  bool ignore_sighup = false;    // as under nohup
  std::vector<std::string> env;  // extra NAME=value pairs
};

class Terminal {
 public:
  explicit Terminal(std::vector<std::string> argv, TerminalOptions options = {});
  explicit Terminal(TerminalOptions options = {}) : Terminal(ProgramCommand(), options) {}
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // What the user types: raw bytes, or a key as the terminal encodes it.
  void Type(const std::string& bytes);
  void Key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  void Char(uint32_t c, VTermModifier mod = VTERM_MOD_NONE);
  // Bytes for the screen itself, as if another program had set a mode.
  void FeedScreen(const std::string& bytes);

  // Reads the program's output until cond() holds or timeout_ms pass.
  bool WaitUntil(const std::function<bool()>& cond, int timeout_ms = kWait);
  bool WaitForText(const std::string& text, int timeout_ms = kWait);
  // Reads output until none has come for quiet_ms.
  void Settle(int quiet_ms = 150);

  std::vector<std::string> Rows() const;
  std::string Text() const;  // rows joined by '\n', trailing empty rows dropped
  VTermPos Cursor() const;
  const std::string& Output() const { return output_; }  // every byte received

  // Waits for the end of the program; returns its wait status, or -1.
  int WaitExit(int timeout_ms = kWait);
  // Waits for the program to be stopped (Ctrl-Z); returns true if it was.
  bool WaitStopped(int timeout_ms = kWait);
  bool Running();

  termios Settings() const;            // the terminal's settings as the program left them
  void SetSettings(const termios& t);  // as another program would set them
  std::string ReadLeftInput();         // what is still there for the next program to read
  // Waits until everything typed has been read and the program sleeps
  // waiting for more with no time limit: past its own pause after a lone
  // Esc, say. Seen in /proc (WaitsForInput); where it cannot be seen (another
  // system, or a Windows program, which under wine is another process than
  // Pid()), waits for unseen_quiet_ms without output instead.
  bool WaitForInputWait(int unseen_quiet_ms = 300, int timeout_ms = kWait);
  pid_t Pid() const { return pid_; }
  void CloseMaster();             // hang the terminal up
  pid_t ForegroundGroup() const;  // the terminal's foreground process group

 private:
  void Pump(int timeout_ms);
  void FlushKeys();
  void WaitForConsole();
  static void OnOutput(const char* s, size_t len, void* user);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  std::string to_program_;
};

// The screen that these bytes would draw on an empty terminal of that size
// (line feeds reach the screen as CR LF, as the terminal's driver sends them).
struct Rendered {
  std::string text;
  VTermPos cursor;
};
Rendered Render(const std::string& bytes, int rows = 40, int cols = 100);

// The system call a process sleeps in, as Linux shows it in
// /proc/PID/syscall. seen is false where that cannot be read (another system).
struct Asleep {
  bool seen = false;
  long call = -1;  // -1 while the process runs
  std::vector<unsigned long> args;
};
Asleep AsleepIn(pid_t pid);
// It waits for input with no time limit: poll, ppoll or select without a
// timeout, or a read of its standard input.
bool WaitsForInput(const Asleep& asleep);

// Settings that matter for a key wait, compared one by one.
::testing::AssertionResult SameSettings(const termios& expected, const termios& actual);

#endif
