#include "platform/windows/process_entry.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "core/fatal.h"
#include "platform/windows/wide_text.h"

namespace tavik::platform {

Utf8Arguments::Utf8Arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    for (int i = 0; i < count; ++i) args_.push_back(to_utf8(wide[i]));
    LocalFree(wide);
  }
  if (args_.empty()) args_.emplace_back();
  for (auto& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

namespace {

// A standard handle the parent really handed down (a file, a pipe, a
// console). A launcher may pass its own handle values without their
// handles, which then lead nowhere in this process.
bool leads_somewhere(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

bool reach_parent_console_for_errors() {
  if (leads_somewhere(GetStdHandle(STD_ERROR_HANDLE))) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;  // started from no console: nowhere to write
  if (!_wfreopen(L"CONOUT$", L"w", stderr)) return false;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

void show_stop_message_box(std::string_view message) {
  std::wstring text = to_wide(message);
  // On top and in front: at login nothing else of the program is on screen.
  MessageBoxW(nullptr, text.c_str(), L"Tavik", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

void set_up_stop_messages() {
  if (!reach_parent_console_for_errors()) set_stop_notice(show_stop_message_box);
}

}  // namespace tavik::platform
