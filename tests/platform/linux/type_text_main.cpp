// Types the text of the file named by its argument into the focused window
// of DISPLAY with the X typist, as the program would, and exits 0 once every
// key is in; 1 with the reason on stderr when typing fails.
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/keyboard_typer.h"
#include "platform/linux/xtest_key_sender.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " TEXT_FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto sender = tavik::platform::create_xtest_key_sender();
  if (!sender) {
    std::cerr << sender.error() << "\n";
    return 1;
  }
  tavik::KeyboardTyper typer(std::move(*sender));
  auto typed = typer.type_text(text.str(), {});
  if (!typed) {
    std::cerr << typed.error().describe() << "\n";
    return 1;
  }
  return 0;
}
