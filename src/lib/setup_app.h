#pragma once
// The setup hook: turns the freshly built shell into the running dictation
// program. It loads the settings and the session, applies the first-run rule
// for start at login, wires the pipeline, creates the hidden indicator and the
// tray, logs the ready line, registers the application state and opens the
// first window the user needs.

#include <string>

#include "api/http_client.h"
#include "core/result.h"
#include "lib/dictation_wiring.h"
#include "lib/run.h"
#include "platform/tray_icon.h"

namespace tavik {

// The operating system's parts that the hook builds on; tests give fakes.
struct SetupPlatform {
  DictationPlatform dictation;
  TrayFactory tray;
  HttpClientOptions http;
};

SetupPlatform system_setup_platform();

Result<void, std::string> setup_app(App& app, const SetupPlatform& platform);

}  // namespace tavik
