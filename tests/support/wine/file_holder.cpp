// Holds a file open the way a virus scanner or a sync tool does, for the
// tests of the Windows build: tavik_test_file_holder.exe PATH delete|nothing MS
// opens PATH for reading without read sharing (with delete sharing, or with
// none), writes "h" to standard output once it holds the file (or "f" when
// it cannot), and lets go when standard input ends or, with MS above 0,
// after MS milliseconds.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// Whether the writer of the pipe has closed it (or it is no pipe at all).
bool input_ended(HANDLE in) {
  DWORD available = 0;
  return !PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  DWORD share = std::wstring(argv[2]) == L"delete" ? FILE_SHARE_DELETE : 0;
  long ms = std::wcstol(argv[3], nullptr, 10);
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  char status = file == INVALID_HANDLE_VALUE ? 'f' : 'h';
  WriteFile(out, &status, 1, &written, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms > 0 ? ms : 0);
  while (!input_ended(in) && (ms <= 0 || GetTickCount64() < until)) Sleep(10);
  CloseHandle(file);
  return 0;
}
