#pragma once
// For tests only, never in the program: a plain child window in place of the
// web view. It records what the page would have been sent (navigations and
// messages, events among them), reports each navigation as a loaded page, and
// answers nothing. A test can also play the page and send a message in.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/desktop_shell.h"
#include "platform/windows/web_view.h"

namespace tavik::platform {

class StandInRecord {
 public:
  struct Entry {
    std::string label;  // the window's
    enum class Kind { navigation, message } kind;
    std::string text;  // the address, or the JSON message
  };

  std::vector<Entry> entries() const;
  // The messages one view received, in order.
  std::vector<std::string> messages(std::string_view label) const;
  std::vector<std::string> navigations(std::string_view label) const;
  // The view's bridge script, as it would have run in the page.
  std::optional<std::string> bridge_script(std::string_view label) const;
  // What the view was to show until its page drew: nothing when transparent.
  std::optional<std::optional<Rgb>> background(std::string_view label) const;

  // The page of that window posts text from its document at source; on the
  // main thread. False when no such view exists.
  bool send_from_page(std::string_view label, std::string_view source, std::optional<std::string_view> text);

  // For the stand-in views.
  struct View;
  void add(std::string label, Entry::Kind kind, std::string text);
  void attach(View* view);
  void detach(View* view);

 private:
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  std::vector<View*> views_;  // main thread only
};

WebViewHostFactory stand_in_web_view_factory(std::shared_ptr<StandInRecord> record);

// The shell of a test build of the program: Win32 windows holding stand-in views.
Result<std::unique_ptr<DesktopShell>, std::string> create_stand_in_shell(ShellConfig config,
                                                                         std::shared_ptr<StandInRecord> record);

}  // namespace tavik::platform
