// Prints each key press that ReadConsoleInputW reports, as velmorast reads
// the keys at its question: [virtual-key code in hex, character in decimal]
// and the modifiers held (",ctrl", ",alt", ",shift"), until q. What a key typed on wine's console reaches a
// Windows program as. Modifier keys alone are left out: the Windows console reports them as keys of their
// own, wine's terminal console does not, and they carry no character for the question either way.
#include <windows.h>

#include <cstdio>

int main() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) {
    INPUT_RECORD r;
    DWORD read = 0;
    if (!ReadConsoleInputW(in, &r, 1, &read)) return 1;
    if (read == 0 || r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
    if (k.wVirtualKeyCode == VK_SHIFT || k.wVirtualKeyCode == VK_CONTROL || k.wVirtualKeyCode == VK_MENU)
      continue;
    const DWORD state = k.dwControlKeyState;
    std::printf(
        "[%x,%u%s%s%s]", static_cast<unsigned>(k.wVirtualKeyCode), static_cast<unsigned>(k.uChar.UnicodeChar),
        state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED) ? ",ctrl" : "",
        state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED) ? ",alt" : "", state & SHIFT_PRESSED ? ",shift" : "");
    std::fflush(stdout);
    if (k.uChar.UnicodeChar == L'q') return 0;
  }
}
