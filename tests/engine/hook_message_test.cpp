#include "engine/hook_message.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(HookMessage, PacksIntoOneWordAndBack) {
  const std::pair<HookMessage, uint64_t> rows[] = {
      {HookMessage::key(true, 0xA3), 0x000000A3'00000100},
      {HookMessage::key(false, 0xA3), 0x000000A3'00000000},
      {HookMessage::key(true, 0), 0x100},
      {HookMessage::key(false, 0xFFFFFFFF), 0xFFFFFFFF'00000000},
      {HookMessage::key(true, 0x10069), 0x00010069'00000100},
      {HookMessage::set_hotkey(0x78), 0x00000078'00000001},
      {HookMessage::set_hotkey(0), 1},
      {HookMessage::stop(), 2},
  };
  for (const auto& [message, word] : rows) {
    EXPECT_EQ(message.pack(), word) << std::hex << word;
    EXPECT_EQ(HookMessage::unpack(word), message) << std::hex << word;
  }
}

TEST(HookMessage, WordsNoMessagePacksToAreRefused) {
  const uint64_t rows[] = {
      3,                    // unknown tag
      0xFF,                 // unknown tag
      0x200,                // down flag other than 0 or 1
      0x000000A3'00010100,  // bits 16-31 not zero
      0x000000A3'80000000,  // bit 31
      0x101,                // SetHotkey with the down flag
      0x102,                // Stop with the down flag
      0x00000001'00000002,  // Stop with a code
  };
  for (uint64_t word : rows) EXPECT_EQ(HookMessage::unpack(word), std::nullopt) << std::hex << word;
}

}  // namespace
}  // namespace tavik
