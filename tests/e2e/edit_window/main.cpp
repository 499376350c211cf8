// The window the Windows road test types into: a top-level window whose
// multi-line EDIT control holds the keyboard focus. It speaks line by line on
// standard output:
//   "ready"              once the control has the focus
//   "text <hex>"         after every change, the whole text as UTF-8 in hex
//   "focus" / "no-focus" when the control gains or loses the focus
// and closes when its standard input ends, so the test never needs to kill it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "windows_helpers/utf8_hex.h"

namespace {

using tavik::test::utf8_hex;

constexpr int kEditId = 1;
constexpr UINT kInputEnded = WM_APP + 1;

HWND g_edit = nullptr;
bool g_ready = false;

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::wstring edit_text() {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(g_edit)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(g_edit, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Focus comes a moment after the window shows under Wine's desktop; the
// timer asks again until the control has it.
void try_focus(HWND window) {
  if (g_ready) return;
  SetForegroundWindow(window);
  SetFocus(g_edit);
  if (GetFocus() == g_edit) {
    g_ready = true;
    KillTimer(window, 1);
    say("ready");
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      g_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 8, 8, 560, 200,
                               window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
      return g_edit ? 0 : -1;
    case WM_COMMAND:
      if (LOWORD(wp) == kEditId) {
        switch (HIWORD(wp)) {
          case EN_CHANGE:
            say("text " + utf8_hex(edit_text()));
            break;
          case EN_SETFOCUS:
            say("focus");
            break;
          case EN_KILLFOCUS:
            say("no-focus");
            break;
        }
      }
      return 0;
    case WM_TIMER:
      try_focus(window);
      return 0;
    case kInputEnded:
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, msg, wp, lp);
}

DWORD WINAPI watch_input(void* window) {
  char buf[256];
  DWORD got = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
  }
  PostMessageW(static_cast<HWND>(window), kInputEnded, 0, 0);
  return 0;
}

}  // namespace

int wmain() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TavikTestEditWindow";
  if (!RegisterClassW(&wc)) return 2;
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Tavik test edit window", WS_OVERLAPPEDWINDOW, 40, 40, 600, 260,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 3;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetTimer(window, 1, 100, nullptr);
  try_focus(window);
  HANDLE watcher = CreateThread(nullptr, 0, watch_input, window, 0, nullptr);
  if (watcher) CloseHandle(watcher);

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
