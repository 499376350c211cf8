/*
 * Builds UBSAN_OPTIONS for a child: the caller's value, or a default when unset, plus the
 * repository list unless suppressions= already appears.
 */
#include "support/sanitizer_env.h"

#include <cstdlib>

namespace tavik::test {

std::string ubsan_options_for_program() {
  const char* given = std::getenv("UBSAN_OPTIONS");
  std::string options = given ? given : "print_stacktrace=1:halt_on_error=1";
  if (options.find("suppressions=") != std::string::npos) return options;
  if (!options.empty()) options += ':';
  return options + "suppressions=" TAVIK_UBSAN_SUPPRESSIONS;
}

}  // namespace tavik::test
