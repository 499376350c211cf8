// Holds a file open the way a virus scanner or a sync tool does, for the
// tests of the Windows build: tavik_test_file_holder.exe PATH WAY MS opens
// PATH for reading without read sharing but with delete sharing (WAY
// "delete"), with no sharing ("nothing"), or with every sharing and the whole
// file locked ("lock"); writes "h" to standard output once it holds the file
// (or "f" when it cannot), and lets go after MS milliseconds or, with MS 0,
// when standard input ends.
#include <windows.h>

#include <cwchar>
#include <string>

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
  if (ms > 0) {
    Sleep(static_cast<DWORD>(ms));
  } else {
    // Read to the end, whatever kind of handle the input is (a Unix pipe under Wine).
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buf[64];
    DWORD n = 0;
    while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
    }
  }
  CloseHandle(file);
  return 0;
}
