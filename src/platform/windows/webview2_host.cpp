// The web views of the program on WebView2: one environment for the shell,
// one controller per window, the program's origin answered from the assets.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "core/identity.h"
#include "core/log.h"
#include "platform/windows/com_handler.h"
#include "platform/windows/log_targets.h"
#include "platform/windows/owners.h"
#include "platform/windows/webview2_abi.h"
#include "platform/windows/webview2_runtime.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_shell.h"

namespace tavik::platform {

namespace {

using namespace wv2;

// Prints the code as eight zero-padded hex digits; the cast to unsigned keeps a negative HRESULT
// from printing with a sign, so -1 prints as 0xffffffff.
std::string hresult_text(HRESULT hr) { return fmt::format("0x{:08x}", static_cast<uint32_t>(hr)); }

// Takes ownership of a string the browser allocated, frees it on return, and turns a null string
// into an empty one.
std::string take_string(LPWSTR s) {
  CoTaskMem<wchar_t> owned(s);
  return owned ? to_utf8(owned.get()) : std::string();
}

// The web views' profile: under the user's local application data, not
// beside the executable (which may not be writable).
std::wstring user_data_folder() {
  PWSTR raw = nullptr;
  // On failure the folder is empty, and create_environment then passes no user data folder at all.
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw))) return {};
  CoTaskMem<wchar_t> base(raw);
  // The result is the local application data folder, then the program's identifier, then WebView2,
  // joined with backslashes.
  return std::wstring(base.get()) + L"\\" + to_wide(kAppIdentifier) + L"\\WebView2";
}

// The request's path as it appears in the address, without query and fragment.
std::string request_path(std::string_view url) {
  // Only called for addresses that passed is_app_address, so the origin prefix is there to drop.
  std::string_view rest = url.substr(kAppOrigin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? "/" : std::string(rest);
}

// Shared by a WebView2View, which holds it strongly, and by the browser's handlers, which hold it
// weakly; calls that arrive before the controller exists are recorded here and applied in
// on_controller.
struct ViewState {
  std::string label;
  WebViewSetup setup;
  std::shared_ptr<AssetProvider> assets;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  // Set once the bridge script's installation has completed, whether or not it succeeded.
  bool script_ready = false;
  std::string pending_url;  // navigated once the bridge script is in place
  // Kept so that bounds set before the controller exists can be applied when it arrives.
  RECT bounds{};
  bool wants_focus = false;
  // A zero time point means no reload has happened yet.
  std::chrono::steady_clock::time_point last_reload{};

  // Navigates only when the browser exists, the bridge script is installed and an address is
  // waiting. navigate and the script's completion both call it, so whichever comes last starts the
  // load; clearing pending_url first makes each address load once.
  void navigate_when_ready() {
    if (!view || !script_ready || pending_url.empty()) return;
    std::wstring url = to_wide(pending_url);
    pending_url.clear();
    view->Navigate(url.c_str());
  }
};

// Always returns S_OK. An address outside the program's origin gets no response and is left to the
// browser, while a missing asset or asset provider gets a 404 with no body.
HRESULT serve(ViewState& s, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(request->get_Uri(&raw))) return S_OK;
  std::string url = take_string(raw);
  if (!is_app_address(url)) return S_OK;

  std::optional<AssetResponse> asset = s.assets ? s.assets->serve(request_path(url)) : std::nullopt;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!asset) {
    s.environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
  } else {
    // The body size is cast to UINT, the type SHCreateMemStream takes.
    ComPtr<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                           static_cast<UINT>(asset->body.size())));
    // Header lines are joined with CRLF: for example Content-Type: text/html, followed by a
    // Content-Security-Policy line when the asset has one.
    std::string headers = "Content-Type: " + asset->content_type;
    if (asset->content_security_policy) headers += "\r\nContent-Security-Policy: " + *asset->content_security_policy;
    s.environment->CreateWebResourceResponse(body.get(), 200, L"OK", to_wide(headers).c_str(), response.put());
  }
  // If the response could not be created, nothing is set.
  if (response) args->put_Response(response.get());
  return S_OK;
}

// Sets up a browser once its controller arrives: settings and background first, then every event
// handler, then size, visibility and any focus already asked for. The bridge script comes last,
// and its completion is what lets a pending navigation start, so no page loads before its handlers
// and bridge are in place.
void on_controller(const std::shared_ptr<ViewState>& s, ICoreWebView2Controller* controller) {
  s->controller = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller->get_CoreWebView2(s->view.put())) || !s->view) {
    log::error(kWindowsLog, "the web view of the {} window has no browser", s->label);
    return;
  }
  ICoreWebView2* view = s->view.get();
  // Handlers hold the state only weakly, so the handler objects the browser keeps do not keep it
  // alive after the WebView2View is gone; each handler locks it first.
  std::weak_ptr<ViewState> weak = s;
  // Every registration writes its token here in turn; none is kept.
  Token token{};

  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }
  {
    ComPtr<ICoreWebView2Controller2> c2;
    if (SUCCEEDED(controller->QueryInterface(kIidController2, reinterpret_cast<void**>(c2.put()))) && c2) {
      const Rgb& b = s->setup.background;
      // Transparent means alpha 0; otherwise the setup colour is used fully opaque, with alpha
      // 255.
      c2->put_DefaultBackgroundColor(s->setup.transparent ? Color{0, 0, 0, 0} : Color{255, b.r, b.g, b.b});
    }
  }

  view->add_WebMessageReceived(
      ComHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                 ICoreWebView2WebMessageReceivedEventArgs*>::make([weak](ICoreWebView2*,
                                                                         ICoreWebView2WebMessageReceivedEventArgs* a) {
        auto s = weak.lock();
        if (!s || !s->setup.on_message) return S_OK;
        LPWSTR source = nullptr;
        // A failed read leaves source null, which take_string turns into an empty address.
        a->get_Source(&source);
        std::string from = take_string(source);
        LPWSTR text = nullptr;
        if (SUCCEEDED(a->TryGetWebMessageAsString(&text)) && text) {
          std::string message = take_string(text);
          s->setup.on_message(from, std::string_view(message));
        } else {
          s->setup.on_message(from, std::nullopt);
        }
        return S_OK;
      }).get(),
      &token);

  std::wstring filter = to_wide(std::string(kAppOrigin) + "/*");
  view->AddWebResourceRequestedFilter(filter.c_str(), kWebResourceContextAll);
  view->add_WebResourceRequested(
      ComHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2WebResourceRequestedEventArgs*>::make([weak](ICoreWebView2*,
                                                                           ICoreWebView2WebResourceRequestedEventArgs* a) {
        auto s = weak.lock();
        return s ? serve(*s, a) : S_OK;
      }).get(),
      &token);

  // No window that holds the bridge ever shows another origin, and pages
  // open no windows of their own; web pages go through the program's own
  // commands, which decide the address.
  view->add_NavigationStarting(
      ComHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                 ICoreWebView2NavigationStartingEventArgs*>::make([weak](ICoreWebView2*,
                                                                         ICoreWebView2NavigationStartingEventArgs* a) {
        LPWSTR raw = nullptr;
        // An address that cannot be read is empty and is therefore refused as well.
        std::string url = SUCCEEDED(a->get_Uri(&raw)) ? take_string(raw) : std::string();
        if (!is_app_address(url)) {
          // Cancelled even when the state is gone; only the log line needs the state.
          a->put_Cancel(TRUE);
          if (auto s = weak.lock()) {
            log::warn(kShellLog, "refused a navigation of the {} page away from the program's pages", s->label);
          }
        }
        return S_OK;
      }).get(),
      &token);
  view->add_NewWindowRequested(
      ComHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2NewWindowRequestedEventArgs*>::make([](ICoreWebView2*,
                                                                     ICoreWebView2NewWindowRequestedEventArgs* a) {
        // Marking the request handled without supplying a new window means no window opens.
        a->put_Handled(TRUE);
        return S_OK;
      }).get(),
      &token);

  view->add_ContentLoading(ComHandler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, IUnknown*>::make(
                               [weak](ICoreWebView2*, IUnknown*) {
                                 auto s = weak.lock();
                                 if (s && s->setup.on_new_document) s->setup.on_new_document();
                                 return S_OK;
                               })
                               .get(),
                           &token);
  view->add_NavigationCompleted(
      ComHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                 ICoreWebView2NavigationCompletedEventArgs*>::make([weak](ICoreWebView2*,
                                                                          ICoreWebView2NavigationCompletedEventArgs* a) {
        BOOL ok = FALSE;
        // ok stays FALSE if the read fails, so on_loaded does not run then.
        a->get_IsSuccess(&ok);
        auto s = weak.lock();
        if (s && ok && s->setup.on_loaded) s->setup.on_loaded();
        return S_OK;
      }).get(),
      &token);

  // A page whose browser process died stays blank: load it again, unless it
  // died just as quickly after the last reload.
  view->add_ProcessFailed(ComHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, IUnknown*>::make(
                              [weak](ICoreWebView2*, IUnknown*) {
                                auto s = weak.lock();
                                if (!s || !s->view) return S_OK;
                                auto now = std::chrono::steady_clock::now();
                                // The first failure always reloads; a failure within ten seconds
                                // of that reload is left alone. For example, a failure at 0 s
                                // reloads and records 0 s, a failure at 3 s is logged and left,
                                // and one at 30 s reloads again.
                                if (s->last_reload.time_since_epoch().count() != 0 &&
                                    now - s->last_reload < std::chrono::seconds(10)) {
                                  log::error(kWindowsLog,
                                             "the web process of the {} window failed again right after a reload; "
                                             "leaving it",
                                             s->label);
                                  return S_OK;
                                }
                                s->last_reload = now;
                                log::warn(kWindowsLog, "the web process of the {} window failed; loading the page again",
                                          s->label);
                                s->view->Reload();
                                return S_OK;
                              })
                              .get(),
                          &token);

  // Bounds and focus may have been set through the WebView2View before the controller existed.
  controller->put_Bounds(s->bounds);
  controller->put_IsVisible(TRUE);
  if (s->wants_focus && s->setup.focusable) controller->MoveFocus(kMoveFocusProgrammatic);

  std::wstring script = to_wide(s->setup.bridge_script);
  view->AddScriptToExecuteOnDocumentCreated(
      script.c_str(),
      ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
          [weak](HRESULT hr, LPCWSTR) {
            auto s = weak.lock();
            if (!s) return S_OK;
            if (FAILED(hr)) log::error(kWindowsLog, "the {} page has no bridge ({})", s->label, hresult_text(hr));
            // Set even when installation failed, so the page still loads, only without its bridge.
            s->script_ready = true;
            s->navigate_when_ready();
            return S_OK;
          })
          .get());
}

class WebView2View final : public WebView {
 public:
  explicit WebView2View(std::shared_ptr<ViewState> s) : s_(std::move(s)) {}
  // Closes the browser; once s_ is released with this view, any late handler call finds no state.
  ~WebView2View() override {
    if (s_->controller) s_->controller->Close();
  }
  // A later call made before the browser is ready replaces the earlier address, so only the last
  // one loads.
  void navigate(const std::string& url) override {
    s_->pending_url = url;
    s_->navigate_when_ready();
  }
  void post_json(const std::string& json) override {
    // Before the page is there nobody would hear it.
    if (s_->view) s_->view->PostWebMessageAsJson(to_wide(json).c_str());
  }
  // Stored so that on_controller can apply it if the controller is not there yet.
  void set_bounds(const RECT& bounds) override {
    s_->bounds = bounds;
    if (s_->controller) s_->controller->put_Bounds(bounds);
  }
  void focus() override {
    // Remembered for the same reason, and applied only when the setup allows focus.
    s_->wants_focus = true;
    if (s_->controller && s_->setup.focusable) s_->controller->MoveFocus(kMoveFocusProgrammatic);
  }

 private:
  std::shared_ptr<ViewState> s_;
};

class WebView2Host final : public WebViewHost {
 public:
  WebView2Host(WebView2Runtime runtime, ComPtr<ICoreWebView2Environment> environment,
               std::shared_ptr<AssetProvider> assets)
      : runtime_(std::move(runtime)), environment_(std::move(environment)), assets_(std::move(assets)) {}
  ~WebView2Host() override {
    // The runtime's DLL stays loaded: the browser's threads may still be in it.
    (void)runtime_.library.release();
  }

  // Returns the view at once. The controller arrives later through the handler, and anything that
  // goes wrong then is only logged, since the view has already been handed out.
  Result<std::unique_ptr<WebView>, std::string> create(HWND parent, WebViewSetup setup) override {
    auto s = std::make_shared<ViewState>();
    s->label = setup.label;
    s->setup = std::move(setup);
    s->assets = assets_;
    s->environment = environment_;
    // The view starts out filling the parent's whole client area.
    GetClientRect(parent, &s->bounds);
    std::weak_ptr<ViewState> weak = s;
    auto handler = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>::make([weak](HRESULT hr, ICoreWebView2Controller* c) {
      auto s = weak.lock();
      if (!s) return S_OK;
      if (FAILED(hr) || !c) {
        log::error(kWindowsLog, "the web view of the {} window cannot start ({})", s->label, hresult_text(hr));
        return S_OK;
      }
      on_controller(s, c);
      return S_OK;
    });
    HRESULT hr = environment_->CreateCoreWebView2Controller(parent, handler.get());
    // Only a refusal at the call itself makes create fail.
    if (FAILED(hr)) return Err(fmt::format("WebView2 refused a new view ({})", hresult_text(hr)));
    return std::unique_ptr<WebView>(new WebView2View(std::move(s)));
  }

 private:
  WebView2Runtime runtime_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::shared_ptr<AssetProvider> assets_;
};

// The environment comes back through the main thread's messages: pump them
// until it does, so that the shell's creation fails with the reason.
Result<ComPtr<ICoreWebView2Environment>, std::string> create_environment(const WebView2Runtime& runtime) {
  // Shared with the handler, so a completion that arrives after a timeout still writes to a live
  // object.
  struct Outcome {
    bool done = false;
    // Stays E_PENDING until the handler runs.
    HRESULT hr = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto outcome = std::make_shared<Outcome>();
  auto handler = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                            ICoreWebView2Environment*>::make([outcome](HRESULT hr, ICoreWebView2Environment* env) {
    outcome->done = true;
    outcome->hr = hr;
    if (SUCCEEDED(hr) && env) {
      // The environment kept is the one QueryInterface returns, with its own reference; if the
      // query fails it stays empty and creation is reported as failed.
      env->QueryInterface(kIidEnvironment, reinterpret_cast<void**>(outcome->environment.put()));
    }
    return S_OK;
  });
  std::wstring data = user_data_folder();
  // An empty folder becomes a null folder argument.
  PCWSTR data_folder = data.empty() ? nullptr : data.c_str();
  // Uses create_with_options when the runtime lookup found it, and create_internal otherwise.
  HRESULT hr = runtime.create_with_options
                   ? runtime.create_with_options(nullptr, data_folder, nullptr, handler.get())
                   : runtime.create_internal(TRUE, 0, data_folder, nullptr, handler.get());
  if (FAILED(hr)) return Err(fmt::format("the WebView2 Runtime {} cannot start ({})", runtime.version, hresult_text(hr)));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!outcome->done && std::chrono::steady_clock::now() < deadline) {
    // Waits at most 100 ms for any input, so the deadline is checked at least that often even when
    // no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Posted again so the outer message loop still sees the quit, with the same exit code.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return Err(std::string("the program was ended while WebView2 started"));
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // A timeout and a failure get separate messages; a reported success with no environment counts
  // as a failure.
  if (!outcome->done) return Err(fmt::format("the WebView2 Runtime {} did not start within a minute", runtime.version));
  if (FAILED(outcome->hr) || !outcome->environment) {
    return Err(fmt::format("the WebView2 Runtime {} cannot start ({})", runtime.version, hresult_text(outcome->hr)));
  }
  return std::move(outcome->environment);
}

}  // namespace

// The returned factory finds the runtime, creates the environment on the calling thread and waits
// there, then wraps both with the assets; the first error string is passed through unchanged.
WebViewHostFactory webview2_host_factory() {
  return [](std::shared_ptr<AssetProvider> assets) -> Result<std::unique_ptr<WebViewHost>, std::string> {
    auto runtime = find_webview2_runtime();
    if (!runtime) return Err(std::move(runtime).error());
    auto environment = create_environment(*runtime);
    if (!environment) return Err(std::move(environment).error());
    return std::unique_ptr<WebViewHost>(
        new WebView2Host(std::move(*runtime), std::move(*environment), std::move(assets)));
  };
}

}  // namespace tavik::platform
