#pragma once

namespace tavik {

// Starts the program and returns its exit code.
int run(int argc, char** argv);

}  // namespace tavik
