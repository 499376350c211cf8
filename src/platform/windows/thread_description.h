#pragma once
// Thread descriptions (Windows 10 1607 on): kernel32 exports them and
// mingw-w64's import library has them, but its headers do not declare them.

#include <windows.h>

extern "C" {
WINBASEAPI HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
WINBASEAPI HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);
}
