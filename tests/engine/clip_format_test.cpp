#include <gtest/gtest.h>

#include "engine/transcript_text.h"
#include "engine/wav.h"

namespace tavik {
namespace {

TEST(Wav, HeaderAndLittleEndianSamples) {
  const int16_t samples[] = {0x1234, -2, 0};
  const std::vector<uint8_t> expected = {
      'R',  'I',  'F',  'F',  42,   0,    0,   0,    // 36 + 6
      'W',  'A',  'V',  'E',  'f',  'm',  't', ' ',  //
      16,   0,    0,    0,    1,    0,    1,   0,    // chunk size, PCM, mono
      0x80, 0x3E, 0,    0,    0x00, 0x7D, 0,   0,    // 16000 Hz, 32000 bytes/s
      2,    0,    16,   0,    'd',  'a',  't', 'a',  // frame of 2 bytes, 16 bits
      6,    0,    0,    0,                           // data size
      0x34, 0x12, 0xFE, 0xFF, 0,    0,
  };
  EXPECT_EQ(encode_wav(samples), expected);
  EXPECT_EQ(encode_wav({}).size(), kWavHeaderBytes);
}

TEST(TranscriptText, TrimsOnlyWhiteSpaceCharacters) {
  const std::pair<std::string, std::string> rows[] = {
      {"\u200b word \u200b", "\u200b word \u200b"},  // zero-width space is not White_Space
      {"\u1680\u205f\u202fword\u200a\u000b", "word"},
      {"\xC0\xA0word", "\xC0\xA0word"},  // an overlong space is no space
      {" \xE3\x80", "\xE3\x80"},         // a cut-off character stays
      {"\xFF ", "\xFF"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(trim_white_space(in), out);
  EXPECT_EQ(count_chars("h\u00e9\u3000\U0001F600"), 4u);
}

}  // namespace
}  // namespace tavik
