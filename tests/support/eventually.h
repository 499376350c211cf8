#pragma once
// Polls a condition until it holds or the time is up.

#include <chrono>
#include <thread>

namespace tavik::test {

template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace tavik::test
