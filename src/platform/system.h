#pragma once
// The facilities of the system the program was built for. Each platform
// folder (src/platform/<os>/) builds all of them in one file, system.cpp;
// everything above the platform layer reaches the operating system through
// these and the interfaces they return, never through a platform folder. The
// plain per-user operations (paths, files, threads, stop signals, images,
// character classes, web addresses, the setup run's files) are free functions
// of their interface headers, defined in the same folder.
//
// Each facility is built by a create_ function (the single-instance guard,
// which another instance may already hold, is claimed). Threads: as each
// interface says; the shell's own creation makes the calling thread the main
// thread.

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/audio_input.h"
#include "platform/desktop_shell.h"
#include "platform/http_transport.h"
#include "platform/key_sender.h"
#include "platform/keyboard_source.h"
#include "platform/link_opener.h"
#include "platform/single_instance.h"
#include "platform/start_at_login.h"
#include "platform/tray_icon.h"

namespace tavik::platform {

// The application shell. The calling thread becomes the main thread. Fails
// when there is no display.
Result<std::unique_ptr<DesktopShell>, std::string> create_desktop_shell(ShellConfig config);

// The whole desktop's keyboard for the calling thread; the error says what is
// missing (no display, no input extension).
Result<std::unique_ptr<KeyboardSource>, std::string> create_keyboard_source();

// Synthetic keyboard input; the error says why the system refuses it.
Result<std::unique_ptr<KeySender>, std::string> create_key_sender();

// The audio input layer.
std::shared_ptr<AudioInput> create_audio_input();

// The HTTP transport; shared, and safe to use from several threads.
Result<std::shared_ptr<HttpTransport>, std::string> create_http_transport();

// The entry of this program under the product name, starting the running
// executable without arguments.
std::unique_ptr<StartAtLogin> create_start_at_login(std::string name);

// The desktop's default browser.
std::unique_ptr<LinkOpener> create_link_opener();

// Keyed by the application identifier, under the user's runtime directory.
Result<InstanceClaim, std::string> claim_single_instance(std::string_view identifier, const LaunchRequest& self);

// Builds and shows a tray icon; on the main thread. The icon stays until the
// process ends.
Result<std::shared_ptr<TrayIcon>, std::string> create_tray(TraySpec spec);

}  // namespace tavik::platform
