#pragma once
// The single-instance guard on Windows. The running instance is the process
// that created the mutex "Local\<identifier>" (one per session); it serves a
// named pipe "\\.\pipe\<identifier>.<session id>" that only this user may
// open. A later launch finds the mutex, checks that the pipe's server runs as
// the same user, lets it take the foreground and hands over its arguments
// and working directory; the server checks the client's user in turn.

#include <optional>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace tavik::platform {

// The hand-over's bytes: a 4-byte little-endian length, then the request
// as platform/shared/launch_request_format.h writes it (which reads the
// bytes after the length back).
std::string encode_launch(const LaunchRequest& request);

// The request of this process: its command line without the program name,
// and its working directory.
LaunchRequest current_launch();

}  // namespace tavik::platform
