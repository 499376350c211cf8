#pragma once
// The Windows implementations behind platform/system.h, one factory per
// facility; system.cpp is the one caller. Each is defined in its facility's
// own files in this folder.

#include <chrono>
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

// Win32 windows hosting WebView2; fails with a clear text when no WebView2
// runtime is installed.
Result<std::unique_ptr<DesktopShell>, std::string> create_win32_shell(ShellConfig config);

// A WH_KEYBOARD_LL hook on the calling thread, which pumps its messages in
// next(): call next() and release the source on that thread only, and often,
// since the whole desktop's keyboard waits for the hook. One per thread.
Result<std::unique_ptr<KeyboardSource>, std::string> create_low_level_keyboard_source();

// SendInput with KEYEVENTF_UNICODE.
Result<std::unique_ptr<KeySender>, std::string> create_send_input_key_sender();

// WASAPI shared mode on the default capture endpoint.
std::shared_ptr<AudioInput> create_wasapi_input();

// WinHTTP with the system's TLS and proxy settings.
Result<std::shared_ptr<HttpTransport>, std::string> create_winhttp_transport();

// The HKCU Run value of that name, starting the running executable.
std::unique_ptr<StartAtLogin> create_run_key_start_at_login(std::string name);

// ShellExecuteW, for http and https addresses only.
std::unique_ptr<LinkOpener> create_shell_execute_link_opener();

// A named mutex keyed by the identifier, with the hand-over to the running
// instance (a named pipe only this user may open) within `wait`.
Result<InstanceClaim, std::string> claim_named_instance(std::string_view identifier, const LaunchRequest& self,
                                                        std::chrono::milliseconds wait);

// Shell_NotifyIconW with its popup menu; on the main thread.
Result<std::shared_ptr<TrayIcon>, std::string> create_notify_icon_tray(TraySpec spec);

}  // namespace tavik::platform
