#pragma once
// The names of this process's threads, as the system shows them.

#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include "platform/windows/thread_description.h"

#include <memory>
#else
#include <pthread.h>

#include <filesystem>
#include <fstream>
#endif

namespace tavik::test {

#ifdef _WIN32
// The description Windows' tools show, in UTF-8.
inline std::string thread_description(HANDLE thread) {
  PWSTR wide = nullptr;
  // A failed or empty description yields an empty name; the owner frees the string with LocalFree.
  if (FAILED(GetThreadDescription(thread, &wide)) || !wide) return {};
  std::unique_ptr<void, decltype(&LocalFree)> owner(wide, &LocalFree);
  // With length -1 the size includes the terminating NUL, so "main" gives n = 5 and a 4-character
  // string.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string name(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), n, nullptr, nullptr);
  return name;
}

inline std::string current_thread_name() { return thread_description(GetCurrentThread()); }

inline std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  std::unique_ptr<void, decltype(&CloseHandle)> snapshot_owner(snapshot, &CloseHandle);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The snapshot lists threads of every process, so others are filtered out here.
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    // Threads that have ended or cannot be opened are left out.
    if (!thread) continue;
    std::unique_ptr<void, decltype(&CloseHandle)> thread_owner(thread, &CloseHandle);
    names.insert(thread_description(thread));
  }
  return names;
}
#else
inline std::string current_thread_name() {
  char buf[32] = {};
  // Linux thread names are at most 15 characters plus NUL, well within 32 bytes.
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

inline std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    // If a thread ends before its comm is read, getline fails and an empty name is recorded.
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.insert(name);
  }
  return names;
}
#endif

}  // namespace tavik::test
