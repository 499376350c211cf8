/*
 * Builds UTF-8 arguments from the wide command line and, when standard error is missing, attaches
 * it to the parent's console.
 */
#include "platform/windows/process_entry.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/windows/wide_text.h"

namespace tavik::platform {

Utf8Arguments::Utf8Arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    for (int i = 0; i < count; ++i) args_.push_back(to_utf8(wide[i]));
    LocalFree(wide);
  }
  // A failed parse still gives an empty argv[0], so argc is at least 1.
  if (args_.empty()) args_.emplace_back();
  // Pointers are taken once args_ is complete, so no later growth moves the strings.
  for (auto& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

void reach_parent_console_for_errors() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from no console: nowhere to write
  if (!_wfreopen(L"CONOUT$", L"w", stderr)) return;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace tavik::platform
