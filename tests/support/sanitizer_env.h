#pragma once
// The environment a test gives the real program it starts, so that the
// sanitizer build checks our code and not the system's uninstrumented
// libraries (tests/sanitizers/ubsan.supp), however the test itself was run.

#include <string>

namespace tavik::test {

// $UBSAN_OPTIONS with the repository's suppression list added, unless it
// names a list of its own already.
std::string ubsan_options_for_program();

}  // namespace tavik::test
