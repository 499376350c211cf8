// Finds the message box a program of the same Wine prefix shows, by its
// window: a dialog (class "#32770") with the given title. Prints
// "text <hex>" with the box's message as UTF-8 in hex, then presses its OK
// button and exits 0; exits 1 when no such box appeared within the time.
//   tavik_test_message_box_finder TITLE SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows_helpers/utf8_hex.h"

namespace {

using tavik::test::utf8_hex;

// The static control that holds a message box's text.
constexpr int kMessageTextId = 0xFFFF;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: tavik_test_message_box_finder TITLE SECONDS\n", stderr);
    return 2;
  }
  const wchar_t* title = argv[1];
  DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtoi(argv[2])) * 1000;
  HWND box = nullptr;
  while (!(box = FindWindowW(L"#32770", title))) {
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return 1;
    Sleep(100);
  }
  HWND label = GetDlgItem(box, kMessageTextId);
  std::wstring text(label ? static_cast<size_t>(GetWindowTextLengthW(label)) + 1 : 1, L'\0');
  if (label) text.resize(static_cast<size_t>(GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
  else text.clear();
  std::printf("text %s\n", utf8_hex(text).c_str());
  std::fflush(stdout);
  // As the user would: the box's OK button.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  return 0;
}
