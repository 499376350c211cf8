#pragma once
// The welcome window of the real program driven from outside, as a person
// would: xdotool types into the focused field, xclip reads it back.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/eventually.h"

namespace tavik::test {

// A tool of the test display (xdotool, xclip) run to its end; what it wrote.
inline std::string x_tool(const std::string& command) {
  test::ChildProcess tool({"sh", "-c", "{ " + command + "; } >&3"}, {}, 3);
  std::string out;
  while (auto line = tool.read_line(std::chrono::seconds{10})) out += *line;
  tool.wait(std::chrono::seconds{10});
  return out;
}

// Selects all of the focused field and copies it; the clipboard's text. The
// copy reaches the clipboard from the web process a moment after the keys.
inline std::string copy_focused_field() {
  x_tool("xdotool key --clearmodifiers ctrl+a ctrl+c");
  std::this_thread::sleep_for(std::chrono::milliseconds{300});
  return x_tool("xclip -o -selection clipboard; echo");
}

// Whether the focused field is an empty one: a probe letter typed at its end
// and copied back with the whole field is all it holds; then taken out again.
inline bool an_empty_field_has_the_focus() {
  x_tool("printf none | xclip -selection clipboard");
  x_tool(
      "xdotool key --clearmodifiers End && xdotool type q && xdotool key --clearmodifiers ctrl+a ctrl+c End BackSpace");
  std::this_thread::sleep_for(std::chrono::milliseconds{300});
  return x_tool("xclip -o -selection clipboard; echo") == "q";
}

// With TAVIK_E2E_SHOTS set, a picture of the screen to look at (never compared).
inline void screenshot(const std::string& name) {
  const char* dir = getenv("TAVIK_E2E_SHOTS");
  if (dir) x_tool("/usr/bin/import -window root '" + std::string(dir) + "/" + name + ".png'");
}

// Gives the welcome window the keyboard focus (there is no window manager)
// and signs in with its form. The e-mail field takes the focus once the page
// has loaded; typing into it again replaces what an earlier round left.
inline bool sign_in_through_welcome(const std::string& email, const std::string& password) {
  x_tool("xdotool search --name '^Welcome to Tavik$' windowfocus");
  auto typed_email = [&] {
    x_tool("xdotool key --clearmodifiers ctrl+a && xdotool type --delay 5 '" + email + "'");
    return copy_focused_field() == email;
  };
  if (!eventually(typed_email, std::chrono::seconds{90}, std::chrono::milliseconds{500})) return false;
  screenshot("welcome-sign-in");
  x_tool("xdotool key Tab && xdotool type --delay 5 '" + password + "' && xdotool key Return");
  return true;
}

}  // namespace tavik::test
