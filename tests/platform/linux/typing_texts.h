#pragma once
// Five texts in the spirit of what people dictate: ASCII with punctuation;
// Latin accents, typographic quotes and currency signs; a line of CJK,
// Greek, Cyrillic, Hebrew and Arabic; emoji with skin tones, ZWJ sequences
// and flags; and about 600 characters of all of them and more.

#include <string>
#include <vector>

namespace tavik::test {

struct TypingText {
  const char* name;
  std::string text;
};

inline const std::string kAscii = "The quick brown fox, it's 9:45 (really!) - jumps over 3 lazy dogs; #1 @home & 50% off? "
                           "\"Yes\" [a] {b} <c> ~/x_y|z^` + = *";
inline const std::string kLatin =
    "Caf\u00e9 na\u00efve fa\u00e7ade \u2014 \u00abd\u00e9j\u00e0 vu\u00bb \u201eGr\u00fc\u00dfe\u201c "
    "\u2018quoted\u2019 \u201cdouble\u201d \u00d1and\u00fa \u00c6r\u00f8sk\u00f8bing \u0141\u00f3d\u017a "
    "S\u00e3o Paulo: 5 \u20ac \u00a33 \u00a5100 \u00a2 \u20b9 \u20a9 \u20bd \u00c0\u00c9\u00ce\u00d5\u00dc "
    "\u0153 \u00df \u00f0 \u00fe";
inline const std::string kScripts =
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \u4e2d\u6587\u8f93\u5165\u6cd5 \ud55c\uad6d\uc5b4 "
    "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf "
    "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u0442\u0435\u043a\u0441\u0442 "
    "\u05e2\u05d1\u05e8\u05d9\u05ea \u05e9\u05dc\u05d5\u05dd \u0627\u0644\u0639\u0631\u0628\u064a\u0629 "
    "\u0645\u0631\u062d\u0628\u0627";
// Skin tones, ZWJ sequences (a family, a technologist, a rainbow flag) and
// regional-indicator flags.
inline const std::string kEmoji =
    "\U0001F44D\U0001F3FD \U0001F469\u200D\U0001F4BB \U0001F1EB\U0001F1F7 \U0001F600 \U0001F389 \u2764\uFE0F "
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \U0001F3F3\uFE0F\u200D\U0001F308 "
    "\U0001F44B\U0001F3FF \U0001F1EF\U0001F1F5";
// About 600 characters of all of the above and more scripts.
inline std::string long_mix() {
  return kAscii + " " + kLatin + " " + kScripts + " " + kEmoji +
         " \u0939\u093f\u0928\u094d\u0926\u0940 \u092a\u093e\u0920 \u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22 "
         "\u0540\u0561\u0575\u0565\u0580\u0565\u0576 \u10e5\u10d0\u10e0\u10d7\u10e3\u10da\u10d8 "
         "\u2713 \u2714 \u2192 \u2190 \u2260 \u2264 \u2265 \u221e \u2211 \u222b \u00b1 \u00d7 \u00f7 \u2030 "
         "\u2026 \u00b6 \u00a7 \u00a9 \u00ae \u2122 \u00b0C " +
         kScripts + " Zw\u00f6lf Boxk\u00e4mpfer jagen Viktor quer \u00fcber den gro\u00dfen Sylter Deich. " +
         "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
         "\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a\u0438\u0445 "
         "\u0431\u0443\u043b\u043e\u043a. \u039e\u03b5\u03c3\u03ba\u03b5\u03c0\u03ac\u03b6\u03c9 "
         "\u03c4\u03b7\u03bd \u03c8\u03c5\u03c7\u03bf\u03c6\u03b8\u03cc\u03c1\u03b1 "
         "\u5929\u5730\u7384\u9ec4 \u5b87\u5b99\u6d2a\u8352 \u3044\u308d\u306f\u306b\u307b\u3078\u3068 "
         "\U0001F680\U0001F30D\U0001F4A1 end.";
}

inline const std::vector<TypingText>& typing_texts() {
  static const std::vector<TypingText> all{
      {"ASCII", kAscii}, {"Latin", kLatin}, {"scripts", kScripts}, {"emoji", kEmoji}, {"600 mixed", long_mix()}};
  return all;
}

}  // namespace tavik::test
