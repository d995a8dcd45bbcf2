/*
 * Runs a program on a pseudo-terminal and plays both its screen and its user. Pump is where the
 * program's output comes in: it stores the bytes in output_, feeds them to libvterm and sends
 * libvterm's answers back. Keys go the other way: libvterm encodes them, OnOutput collects the
 * bytes in to_program_ and FlushKeys writes them to master_. WaitUntil and Settle pump while they
 * wait, so output is taken in only during such calls. slave_ is a second handle on the same
 * terminal, for its settings and unread input.
 */
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions of a millisecond, and a passed deadline gives 0, because poll takes a
// negative timeout as no limit at all.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ScreenRow(VTermScreen* screen, int row, int cols) {
  std::string line;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &cell)) break;
    if (cell.chars[0] == 0) {
      line += ' ';
    } else if (cell.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide char
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) AppendUtf8(line, cell.chars[i]);
    }
  }
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
  // erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Every row of the screen, trailing blanks dropped.
std::vector<std::string> ScreenRows(VTerm* vt) {
  int rows, cols;
  vterm_get_size(vt, &rows, &cols);
  std::vector<std::string> lines;
  for (int r = 0; r < rows; ++r) lines.push_back(ScreenRow(vterm_obtain_screen(vt), r, cols));
  return lines;
}

// The rows joined by '\n', trailing empty rows dropped.
std::string ScreenText(VTerm* vt) {
  std::vector<std::string> lines = ScreenRows(vt);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

}  // namespace

std::vector<std::string> ProgramCommand() {
  std::vector<std::string> argv;
  if (const char* command = std::getenv("VELMORAST_COMMAND")) {
    // Splits on white space and knows no quotes; a value that is set but blank gives no words, so
    // the built program is used.
    std::istringstream words(command);
    for (std::string w; words >> w;) argv.push_back(w);
  }
  if (argv.empty()) argv.push_back(VELMORAST_PROGRAM);
  return argv;
}

std::vector<std::string> FailingNewEnv(int bytes) {
  return {std::string("LD_PRELOAD=") + FAILING_NEW_LIBRARY, "FAILING_NEW_BYTES=" + std::to_string(bytes),
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // putenv keeps the pointer itself, hence a copy that is never freed; execvp then passes the
  // changed environment on.
  for (const auto& kv : env) putenv(strdup(kv.c_str()));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
  // the test process; 127 is what a shell reports for a command not found.
  _exit(127);
}

bool CommandHasOwnConsole() {
  const char* own = std::getenv("VELMORAST_OWN_CONSOLE");
  return own && std::string(own) == "1";
}

bool RunsWindowsProgram(const std::vector<std::string>& argv) {
  for (const auto& w : argv) {
    std::string end = w.size() >= 4 ? w.substr(w.size() - 4) : "";
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (end == ".exe") return true;
  }
  return false;
}

Terminal::Terminal(std::vector<std::string> argv, TerminalOptions options) {
  vt_ = vterm_new(options.rows, options.cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Terminal::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process ignores
    // An ignored signal stays ignored across exec, so the program starts that way.
    if (options.ignore_sighup) signal(SIGHUP, SIG_IGN);
    setenv("TERM", "xterm", 1);
    Exec(argv, options.env);
  }
  // Our own handle on the terminal, to read its settings at any time.
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
}

Terminal::~Terminal() {
  // Once reaped, the pid may belong to another process, so it must not be signalled. SIGKILL also
  // ends a program that is stopped, so waitpid does not hang on one.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  vterm_free(vt_);
}

void Terminal::OnOutput(const char* s, size_t len, void* user) {
  static_cast<Terminal*>(user)->to_program_.append(s, len);
}

void Terminal::FlushKeys() {
  size_t done = 0;
  while (done < to_program_.size() && master_ >= 0) {
    ssize_t n = write(master_, to_program_.data() + done, to_program_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Also drops what could not be written, so old keys do not turn up before later ones.
  to_program_.clear();
}

void Terminal::WaitForConsole() {
  // Typed before the console has taken the terminal, Enter would reach it
  // as a line feed from the terminal's own line editing.
  if (CommandHasOwnConsole()) WaitUntil([&] { return (Settings().c_lflag & ICANON) == 0; });
}

void Terminal::Type(const std::string& bytes) {
  WaitForConsole();
  to_program_ += bytes;
  FlushKeys();
}

void Terminal::Key(VTermKey key, VTermModifier mod) {
  WaitForConsole();
  vterm_keyboard_key(vt_, key, mod);
  FlushKeys();  // all the bytes of one key in one write, as a terminal sends them
}

void Terminal::Char(uint32_t c, VTermModifier mod) {
  WaitForConsole();
  vterm_keyboard_unichar(vt_, c, mod);
  FlushKeys();
}

void Terminal::FeedScreen(const std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  // Answers libvterm gave to these bytes are dropped, as the program did not ask for them. Modes
  // set here stay and change how later keys are encoded.
  to_program_.clear();
}

void Terminal::Pump(int timeout_ms) {
  if (master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[65536];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return;
  output_.append(buf, static_cast<size_t>(n));
  vterm_input_write(vt_, buf, static_cast<size_t>(n));
  FlushKeys();  // the screen's answers to queries, if the program asked
}

bool Terminal::WaitUntil(const std::function<bool()>& cond, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is checked before the deadline, so a timeout of 0 still tests it once.
  while (!cond()) {
    if (Clock::now() >= deadline) return false;
    // An exit or changed settings need not bring output that wakes poll, so the condition is
    // checked again after 20 ms at the latest.
    Pump(std::min(MsLeft(deadline), 20));
  }
  return true;
}

bool Terminal::WaitForText(const std::string& text, int timeout_ms) {
  return WaitUntil([&] { return Text().find(text) != std::string::npos; }, timeout_ms);
}

void Terminal::Settle(int quiet_ms) {
  // Starting one above the real size forces the first pass. New output ends the inner loop early
  // and starts a fresh quiet period, so a program that never falls silent keeps this from
  // returning.
  for (size_t before = output_.size() + 1; before != output_.size();) {
    before = output_.size();
    auto deadline = Clock::now() + std::chrono::milliseconds(quiet_ms);
    while (Clock::now() < deadline && before == output_.size()) Pump(MsLeft(deadline));
  }
}

std::vector<std::string> Terminal::Rows() const { return ScreenRows(vt_); }

std::string Terminal::Text() const { return ScreenText(vt_); }

VTermPos Terminal::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos;
}

// waitpid hands out an exit status once; reaped_ keeps later calls from asking again, and status_
// keeps the answer for WaitExit.
bool Terminal::Running() {
  if (reaped_) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

int Terminal::WaitExit(int timeout_ms) {
  if (WaitUntil([&] { return !Running(); }, timeout_ms)) {
    // The last output may still be in the terminal after the process has gone. status_ is the raw
    // wait status: exit(1) gives 256, so take it apart with WIFEXITED and WEXITSTATUS.
    Settle(50);
    return status_;
  }
  return -1;
}

bool Terminal::WaitStopped(int timeout_ms) {
  return WaitUntil(
      [&] {
        int status;
        // Without WUNTRACED waitpid would not report a stop. Each stop is reported once, so a
        // second call waits for a new one.
        return waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status);
      },
      timeout_ms);
}

termios Terminal::Settings() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return t;
}

void Terminal::SetSettings(const termios& t) {
  if (tcsetattr(slave_, TCSANOW, &t) != 0) ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
}

std::string Terminal::ReadLeftInput() {
  std::string left;
  pollfd p{slave_, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    char buf[256];
    ssize_t n = read(slave_, buf, sizeof buf);
    if (n <= 0) break;
    left.append(buf, static_cast<size_t>(n));
  }
  return left;
}

bool Terminal::WaitForInputWait(int unseen_quiet_ms, int timeout_ms) {
  if (RunsWindowsProgram() || !AsleepIn(pid_).seen) {
    Settle(unseen_quiet_ms);
    return true;
  }
  return WaitUntil(
      [&] {
        // poll on the terminal first brings in what was typed but not yet
        // passed on by the terminal's driver.
        pollfd p{slave_, POLLIN, 0};
        // A sleep alone is not enough: the program may not have been woken yet for input that has
        // already arrived.
        return poll(&p, 1, 0) == 0 && WaitsForInput(AsleepIn(pid_));
      },
      timeout_ms);
}

// Asked through the master, since Linux answers on the slave only for the caller's own controlling
// terminal.
pid_t Terminal::ForegroundGroup() const { return tcgetpgrp(master_); }

Asleep AsleepIn(pid_t pid) {
  Asleep asleep;
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(file >> first)) return asleep;
  asleep.seen = true;
  if (first == "running") return asleep;
  asleep.call = std::strtol(first.c_str(), nullptr, 10);
  // The six arguments are followed by the stack pointer and program counter, which the limit
  // leaves out. A process asleep outside a system call shows -1 and just those two, so args stays
  // shorter than six and WaitsForInput says no.
  for (std::string arg; asleep.args.size() < 6 && file >> arg;)
    asleep.args.push_back(std::strtoul(arg.c_str(), nullptr, 16));
  return asleep;
}

bool WaitsForInput(const Asleep& asleep) {
  if (asleep.args.size() < 6) return false;
  const auto& a = asleep.args;
  // A timeout given as an int is the low half of its register.
  const auto negative = [](unsigned long v) { return static_cast<int>(static_cast<unsigned int>(v)) < 0; };
#ifdef SYS_poll
  // A timeout of -1 may show up as 0xffffffff, which is positive as a 64-bit number; cut to an int
  // it is negative again.
  if (asleep.call == SYS_poll) return negative(a[2]);
#endif
#ifdef SYS_select
  if (asleep.call == SYS_select) return a[4] == 0;
#endif
#ifdef SYS_ppoll
  if (asleep.call == SYS_ppoll) return a[2] == 0;
#endif
#ifdef SYS_pselect6
  if (asleep.call == SYS_pselect6) return a[4] == 0;
#endif
#ifdef SYS_read
  if (asleep.call == SYS_read) return a[0] == STDIN_FILENO;
#endif
  return false;
}

void Terminal::CloseMaster() {
  close(master_);
  // Keeps Pump, FlushKeys and the destructor off a descriptor number that may be reused.
  master_ = -1;
}

Rendered Render(const std::string& bytes, int rows, int cols) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::string crlf;
  // A bare line feed moves the cursor down but leaves its column, so "a\nb" would put b in column
  // 1 rather than 0.
  for (char c : bytes) crlf += (c == '\n') ? std::string("\r\n") : std::string(1, c);
  vterm_input_write(vt, crlf.data(), crlf.size());
  Rendered r{ScreenText(vt), {}};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &r.cursor);
  vterm_free(vt);
  return r;
}

::testing::AssertionResult SameSettings(const termios& expected, const termios& actual) {
  // Each difference adds its own piece, and an empty text means equal. On Linux, switching off
  // ICANON and ECHO may read c_lflag 8a3b->8a31. Line speeds are not compared.
  std::ostringstream diff;
  if (expected.c_iflag != actual.c_iflag)
    diff << " c_iflag " << std::hex << expected.c_iflag << "->" << actual.c_iflag;
  if (expected.c_oflag != actual.c_oflag)
    diff << " c_oflag " << std::hex << expected.c_oflag << "->" << actual.c_oflag;
  if (expected.c_lflag != actual.c_lflag)
    diff << " c_lflag " << std::hex << expected.c_lflag << "->" << actual.c_lflag;
  if (expected.c_cflag != actual.c_cflag)
    diff << " c_cflag " << std::hex << expected.c_cflag << "->" << actual.c_cflag;
  if (std::memcmp(expected.c_cc, actual.c_cc, sizeof expected.c_cc) != 0) diff << " c_cc differ";
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal settings changed:" << diff.str();
}
