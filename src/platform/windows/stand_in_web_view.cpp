#include "platform/windows/stand_in_web_view.h"

#include <windows.h>

#include <algorithm>

#include "core/log.h"
#include "platform/windows/log_targets.h"
#include "platform/windows/win32_shell.h"

namespace tavik::platform {

namespace {

constexpr wchar_t kStandInClass[] = L"TavikStandInWebView";
constexpr UINT kLoaded = WM_APP + 2;

}  // namespace

struct StandInRecord::View {
  StandInRecord* record = nullptr;
  WebViewSetup setup;
  HWND window = nullptr;
  std::string url;
};

namespace {

LRESULT CALLBACK stand_in_proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == kLoaded) {
    // What a page does when its document arrives and has loaded.
    auto* v = reinterpret_cast<StandInRecord::View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (v && v->setup.on_new_document) v->setup.on_new_document();
    if (v && v->setup.on_loaded) v->setup.on_loaded();
    return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

class StandInView final : public WebView {
 public:
  StandInView(std::shared_ptr<StandInRecord> record, HWND window, WebViewSetup setup) : record_(std::move(record)) {
    view_.record = record_.get();
    view_.setup = std::move(setup);
    view_.window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&view_));
    record_->attach(&view_);
  }
  ~StandInView() override {
    record_->detach(&view_);
    SetWindowLongPtrW(view_.window, GWLP_USERDATA, 0);
    DestroyWindow(view_.window);
  }
  void navigate(const std::string& url) override {
    view_.url = url;
    record_->add(view_.setup.label, StandInRecord::Entry::Kind::navigation, url);
    PostMessageW(view_.window, kLoaded, 0, 0);
  }
  void post_json(const std::string& json) override {
    record_->add(view_.setup.label, StandInRecord::Entry::Kind::message, json);
  }
  void set_bounds(const RECT& r) override {
    MoveWindow(view_.window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  void focus() override {
    if (view_.setup.focusable) SetFocus(view_.window);
  }

 private:
  std::shared_ptr<StandInRecord> record_;
  StandInRecord::View view_;
};

class StandInHost final : public WebViewHost {
 public:
  explicit StandInHost(std::shared_ptr<StandInRecord> record) : record_(std::move(record)) {}
  Result<std::unique_ptr<WebView>, std::string> create(HWND parent, WebViewSetup setup) override {
    RECT client;
    GetClientRect(parent, &client);
    HWND window = CreateWindowExW(0, kStandInClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom,
                                  parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return Err(std::string("cannot create the stand-in web view"));
    return std::unique_ptr<WebView>(new StandInView(record_, window, std::move(setup)));
  }

 private:
  std::shared_ptr<StandInRecord> record_;
};

}  // namespace

std::vector<StandInRecord::Entry> StandInRecord::entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

std::vector<std::string> StandInRecord::messages(std::string_view label) const {
  std::vector<std::string> out;
  for (const auto& e : entries()) {
    if (e.label == label && e.kind == Entry::Kind::message) out.push_back(e.text);
  }
  return out;
}

std::vector<std::string> StandInRecord::navigations(std::string_view label) const {
  std::vector<std::string> out;
  for (const auto& e : entries()) {
    if (e.label == label && e.kind == Entry::Kind::navigation) out.push_back(e.text);
  }
  return out;
}

std::optional<std::string> StandInRecord::bridge_script(std::string_view label) const {
  std::lock_guard lock(mu_);
  for (const View* v : views_) {
    if (v->setup.label == label) return v->setup.bridge_script;
  }
  return std::nullopt;
}

std::optional<std::optional<Rgb>> StandInRecord::background(std::string_view label) const {
  std::lock_guard lock(mu_);
  for (const View* v : views_) {
    if (v->setup.label == label) {
      return v->setup.transparent ? std::optional<Rgb>() : std::optional<Rgb>(v->setup.background);
    }
  }
  return std::nullopt;
}

bool StandInRecord::send_from_page(std::string_view label, std::string_view source,
                                   std::optional<std::string_view> text) {
  View* view = nullptr;
  {
    std::lock_guard lock(mu_);
    for (View* v : views_) {
      if (v->setup.label == label) view = v;
    }
  }
  if (!view || !view->setup.on_message) return false;
  view->setup.on_message(source, text);
  return true;
}

void StandInRecord::add(std::string label, Entry::Kind kind, std::string text) {
  log::info(kShellLog, "stand-in web view of {}: {} {}", label,
            kind == Entry::Kind::navigation ? "navigation to" : "message", text);
  std::lock_guard lock(mu_);
  entries_.push_back({std::move(label), kind, std::move(text)});
}

void StandInRecord::attach(View* view) {
  std::lock_guard lock(mu_);
  views_.push_back(view);
}

void StandInRecord::detach(View* view) {
  std::lock_guard lock(mu_);
  std::erase(views_, view);
}

WebViewHostFactory stand_in_web_view_factory(std::shared_ptr<StandInRecord> record) {
  return [record](std::shared_ptr<AssetProvider>) -> Result<std::unique_ptr<WebViewHost>, std::string> {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = stand_in_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kStandInClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return Err(std::string("cannot register the stand-in web view's window class"));
    }
    return std::unique_ptr<WebViewHost>(new StandInHost(record));
  };
}

Result<std::unique_ptr<DesktopShell>, std::string> create_stand_in_shell(ShellConfig config,
                                                                         std::shared_ptr<StandInRecord> record) {
  return create_win32_shell_with(std::move(config), stand_in_web_view_factory(std::move(record)));
}

}  // namespace tavik::platform
