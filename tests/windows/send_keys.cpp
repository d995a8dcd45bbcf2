// Starts PROGRAM in this console on code page PAGE and types into it, by
// WriteConsoleInputW, key events as a keyboard makes them. When PROGRAM has
// ended, prints its exit code as %ERRORLEVEL% shows it and ends with it.
// Usage: send_keys.exe PROGRAM PAGE [-p] STEP...
//   -p     the console without ENABLE_PROCESSED_INPUT: Ctrl-C is a key
//   ?TEXT  wait until TEXT is on the screen (or PROGRAM has ended)
//   !C     Ctrl-C
//   #HH    the key of virtual-key code HH (hex), no character: arrows, Delete
//          (Enter, Tab, Esc and Backspace carry their character)
//   other  each character is one key press
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

static HANDLE in, out;

static void Press(WORD vk, wchar_t c, DWORD state) {
  INPUT_RECORD r[2] = {};
  for (int i = 0; i < 2; i++) {
    KEY_EVENT_RECORD& k = r[i].Event.KeyEvent;
    r[i].EventType = KEY_EVENT;
    k.bKeyDown = i == 0;
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = vk;
    k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    k.uChar.UnicodeChar = c;
    k.dwControlKeyState = state;
  }
  DWORD written = 0;
  WriteConsoleInputW(in, r, 2, &written);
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
  if (argc > first && std::wstring(argv[first]) == L"-p") {
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    first++;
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
  std::printf("\nexit %ld\n", static_cast<long>(static_cast<LONG>(code)));
  return static_cast<int>(code);
}
