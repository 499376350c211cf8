#pragma once
// Log lines carry texts from outside the program (server replies, file
// contents, paths, a second launch's arguments). Written as they came, a line
// feed in one forges a log line and a NUL or an escape sequence reaches
// whoever reads the log in a terminal.

#include <string>
#include <string_view>

namespace tavik::log {

// The text with every control character escaped: \0, \t, \n, \r, and \u{..}
// (lower-case hex) for the other C0 controls, DEL and the C1 controls; a
// byte that is not part of well-formed UTF-8 becomes \x.. . Everything else,
// backslashes included, stays as it is.
std::string escape_controls(std::string_view text);

}  // namespace tavik::log
