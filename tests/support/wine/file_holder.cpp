// Holds a file open the way a virus scanner or a sync tool does, for the
// tests of the Windows build: tavik_test_file_holder.exe PATH WAY MS opens
// PATH for reading without read sharing but with delete sharing (WAY
// "delete"), with no sharing ("nothing"), or with every sharing and the whole
// file locked ("lock"); writes "h" to standard output once it holds the file
// (or "f" when it cannot), and lets go when standard input ends or, with MS
// above 0, after MS milliseconds.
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
  std::wstring way = argv[2];
  DWORD share = way == L"delete" ? FILE_SHARE_DELETE
                : way == L"lock" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                 : 0;
  long ms = std::wcstol(argv[3], nullptr, 10);
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool held = file != INVALID_HANDLE_VALUE;
  OVERLAPPED whole{};
  if (held && way == L"lock") {
    held = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
  }
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  char status = held ? 'h' : 'f';
  WriteFile(out, &status, 1, &written, nullptr);
  if (!held) return 1;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms > 0 ? ms : 0);
  while (!input_ended(in) && (ms <= 0 || GetTickCount64() < until)) Sleep(10);
  CloseHandle(file);
  return 0;
}
