// Starts PROGRAM in this console on code page PAGE and types into it, by
// WriteConsoleInputW, key events as a keyboard makes them. When PROGRAM has
// ended, prints its exit code as %ERRORLEVEL% shows it, on a line of its own
// as a shell's prompt would start, and ends with it.
// Usage: send_keys.exe PROGRAM PAGE [-p] [-n] [-m HEX] STEP...
//   -p     the console without ENABLE_PROCESSED_INPUT: Ctrl-C is a key
//   -n     COMSPEC names no program: a command interpreter cannot be started
//   -m HEX the console's input mode set to HEX, as an earlier program left
//          it; at the end "mode HEX" gives the input mode that PROGRAM left
//   ?TEXT  wait until TEXT is on the screen (or PROGRAM has ended)
//   !C     Ctrl-C
//   #HH    the key of virtual-key code HH (hex), no character: arrows, Delete
//          (Enter, Tab, Esc and Backspace carry their character)
//   @C     the character C typed as Alt and its decimal code on the numeric
//          keypad: the keypad's keys carry no character, the release of Alt
//          carries C
//   other  each character is one key press
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

static HANDLE in, out;

static void Event(WORD vk, wchar_t c, DWORD state, bool down) {
  INPUT_RECORD r = {};
  KEY_EVENT_RECORD& k = r.Event.KeyEvent;
  r.EventType = KEY_EVENT;
  k.bKeyDown = down;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = vk;
  k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  k.uChar.UnicodeChar = c;
  k.dwControlKeyState = state;
  DWORD written = 0;
  WriteConsoleInputW(in, &r, 1, &written);
}

static void Press(WORD vk, wchar_t c, DWORD state) {
  Event(vk, c, state, true);
  Event(vk, c, state, false);
}

// As Windows delivers Alt+0115: Alt pressed, the keypad's digits without a
// character, and the character on the release of Alt.
static void AltNumpad(wchar_t c) {
  Event(VK_MENU, 0, LEFT_ALT_PRESSED | NUMLOCK_ON, true);
  for (wchar_t digit : std::to_wstring(static_cast<unsigned>(c)))
    Press(static_cast<WORD>(VK_NUMPAD0 + (digit - L'0')), 0, LEFT_ALT_PRESSED | NUMLOCK_ON);
  Event(VK_MENU, c, NUMLOCK_ON, false);
}

static bool OnScreen(const std::wstring& text) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return false;
  std::wstring screen(static_cast<size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(out, &screen[0], static_cast<DWORD>(screen.size()), {0, 0}, &read);
  return screen.find(text) != std::wstring::npos;
}

static BOOL WINAPI StayAlive(DWORD) { return TRUE; }  // Ctrl-C is for PROGRAM

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                   OPEN_EXISTING, 0, nullptr);
  out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  const UINT page = static_cast<UINT>(_wtoi(argv[2]));
  SetConsoleCP(page);
  SetConsoleOutputCP(page);
  SetConsoleCtrlHandler(StayAlive, TRUE);
  int first = 3;
  bool report_mode = false;
  for (; first < argc && argv[first][0] == L'-'; first++) {
    const std::wstring option = argv[first];
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    if (option == L"-p") {
      SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    } else if (option == L"-n") {
      SetEnvironmentVariableW(L"COMSPEC", L"C:\\windows\\no-command-interpreter.exe");
    } else if (option == L"-m" && first + 1 < argc) {
      SetConsoleMode(in, static_cast<DWORD>(std::wcstoul(argv[++first], nullptr, 16)));
      report_mode = true;
    } else {
      return 2;
    }
  }
  std::wstring command = std::wstring(L"\"") + argv[1] + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 2;
  for (int i = first; i < argc; i++) {
    const std::wstring step = argv[i];
    if (step[0] == L'?') {
      while (!OnScreen(step.substr(1)) && WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
      }
    } else if (step == L"!C") {
      Press('C', 3, LEFT_CTRL_PRESSED);
    } else if (step[0] == L'@' && step.size() == 2) {
      AltNumpad(step[1]);
    } else if (step[0] == L'#') {
      const WORD vk = static_cast<WORD>(std::wcstoul(step.c_str() + 1, nullptr, 16));
      const bool with_char = vk == VK_RETURN || vk == VK_TAB || vk == VK_ESCAPE || vk == VK_BACK;
      const bool enhanced = vk >= VK_PRIOR && vk <= VK_DELETE;
      Press(vk, with_char ? vk : 0, enhanced ? ENHANCED_KEY : 0);
    } else {
      for (wchar_t c : step) {
        const SHORT scan = VkKeyScanW(c);  // the key of a keyboard that has c, if any
        Press(scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF), c, (scan & 0x100) ? SHIFT_PRESSED : 0);
      }
    }
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info) || info.dwCursorPosition.X != 0) std::printf("\n");
  if (report_mode) {
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    std::printf("mode %lx\n", static_cast<unsigned long>(mode));
  }
  std::printf("exit %ld\n", static_cast<long>(static_cast<LONG>(code)));
  return static_cast<int>(code);
}
