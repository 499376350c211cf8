#include "platform/linux/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/exit_tasks.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/log.h"
#include "platform/linux/destroyed_windows.h"
#include "platform/linux/glib_log.h"
#include "platform/linux/log_targets.h"
#include "platform/linux/main_queue.h"
#include "platform/linux/own_environment.h"
#include "platform/linux/owners.h"
#include "platform/linux/scheme_handler.h"
#include "platform/linux/window_shape.h"
#include "platform/page_bridge/bridge_message.h"
#include "platform/page_bridge/bridge_script.h"
#include "platform/page_bridge/event_listeners.h"
#include "platform/page_bridge/page_outline.h"
#include "platform/shared/window_request.h"

namespace tavik::platform {

namespace {

// GLib wants valid UTF-8 in strings it hands to the page.
std::string valid_utf8(std::string_view s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return std::string(s);
  GChars fixed(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
  return std::string(fixed.get());
}

std::string reply_envelope(const Result<JsonValue, std::string>& outcome) {
  std::string out;
  if (outcome) {
    out = "{\"ok\":" + to_json(*outcome) + "}";
  } else {
    out = "{\"err\":";
    append_json_string(out, outcome.error());
    out += "}";
  }
  return valid_utf8(out);
}

void set_default_window_icon(const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != size_t{icon.width} * icon.height * 4) return;
  GBytesOwned bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                         static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());  // keeps its own reference
}

// Whether the pages show their dark scheme. WebKitGTK decides it from GTK:
// the dark-theme preference, or a theme that is a dark variant.
bool dark_scheme() {
  gboolean prefer_dark = FALSE;
  gchar* theme_text = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_text, nullptr);
  GChars theme(theme_text);
  std::string_view name = theme ? std::string_view(theme.get()) : std::string_view();
  return prefer_dark || name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
}

GdkRGBA opaque(Rgb c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0}; }

}  // namespace

bool is_app_address(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return false;
  std::string_view rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

struct WindowEntry {
  GtkShell::Impl* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool transparent = false;
  std::unique_ptr<WindowShape> shape;  // a transparent window's
  GObjectRef<WebKitUserContentManager> content;
  bool all_workspaces = false;
  gint64 last_reload_us = 0;  // when a dead web process last made the page load again
};

struct PendingReply {
  ScriptMessageReplyRef reply;
  GObjectRef<JSCContext> context;
};

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  ShellConfig config;
  InvokeHandler on_invoke;
  std::thread::id main_thread;
  // Window requests from other threads reach the display server without
  // waiting for the next redraw.
  std::shared_ptr<MainQueue> queue = MainQueue::create([] {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  });
  GObjectRef<WebKitWebContext> context;
  GObjectRef<WebKitSettings> settings;
  GObjectRef<WebKitSettings> transparent_settings;  // for pages over what lies beneath the window
  EventListeners listeners;

  // Entries are added and removed on the main thread; other threads only look
  // labels up, under the lock.
  mutable std::mutex windows_mu;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;

  // Main thread only.
  std::map<uint64_t, PendingReply> pending;
  std::vector<gulong> scheme_handlers;  // on GTK's settings, which outlive the shell
  uint64_t next_reply = 1;

  bool on_main() const { return std::this_thread::get_id() == main_thread; }

  WindowEntry* find(std::string_view label) {
    std::lock_guard lock(windows_mu);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Runs f on the main thread and waits for its result; the fallback stands
  // in when the shell is gone before the task ran.
  template <class R, class F>
  R call_on_main(F f, R fallback) {
    if (on_main()) return f(*this);
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    std::weak_ptr<Impl> weak = shared_from_this();
    queue->post([weak, promise, f = std::move(f), fallback = std::move(fallback)]() mutable {
      if (auto self = weak.lock()) {
        promise->set_value(f(*self));
      } else {
        promise->set_value(std::move(fallback));
      }
    });
    return future.get();
  }

  // A window request: done at once on the main thread, else queued there.
  template <class F>
  Result<void, std::string> on_window(std::string_view label, F f) {
    return window_request(*this, label, std::move(f));
  }

  Result<void, std::string> create_window(const WindowOptions& o);
  void destroy_window(WindowEntry* w);
  // The page's background of the colour scheme in use, behind the page and
  // as the window's own (drawn before the web view has anything to show).
  void paint_page_background(WindowEntry* w);
  void repaint_page_backgrounds();
  void deliver(const std::string& event, const std::string& payload);
  Reply::Sink reply_sink(uint64_t id);
  void finish_reply(uint64_t id, const std::string& envelope);
  WebKitWebView* any_opaque_view();

  ~Impl();
};

namespace {

// ---- signal handlers (main thread) ----

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowEntry*>(data);
  GtkShell::Impl* shell = w->shell;
  uint64_t id = shell->next_reply++;
  shell->pending[id] = {ScriptMessageReplyRef(webkit_script_message_reply_ref(reply)),
                        GObjectRef<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))))};
  Reply answer(shell->reply_sink(id));

  const gchar* uri = webkit_web_view_get_uri(w->view);
  Invocation inv;
  inv.own_page = uri && is_app_address(uri);
  inv.window_label = w->label;
  inv.webview_label = w->label;

  std::optional<std::string> text;
  if (jsc_value_is_string(value)) {
    GChars chars(jsc_value_to_string(value));
    text.emplace(chars ? chars.get() : "");
  }
  auto call = decode_bridge_message(text);
  if (!call) {
    answer.reject(std::move(call).error());
    return TRUE;
  }
  inv.command = std::move(call->command);
  inv.args = std::move(call->args);
  inv.bytes = std::move(call->bytes);
  inv.reply = std::move(answer);
  if (shell->on_invoke) {
    shell->on_invoke(std::move(inv));
  } else {
    inv.reply.reject(fmt::format("Command {} not found", inv.command));
  }
  return TRUE;
}

void on_outline_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* w = static_cast<WindowEntry*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  GChars text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  auto outline = decode_outline_message(text ? text.get() : "");
  if (!outline) {
    log::warn(kShellLog, "the {} page reported an outline the shell does not understand: {}", w->label,
              outline.error());
    return;
  }
  w->shape->set_outline(*outline);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<WindowEntry*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_address(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // No window that holds the bridge ever shows another origin, and pages open
  // no windows of their own. Nor do they open web pages: that goes through
  // the program's own commands, which decide the address.
  webkit_policy_decision_ignore(decision);
  log::warn(kShellLog, "refused a navigation of the {} page away from the program's pages", w->label);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<WindowEntry*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the listeners of the old one are gone with it.
    w->shell->listeners.clear_view(w->label);
  } else if (event == WEBKIT_LOAD_FINISHED && w->shell->config.on_page_loaded) {
    w->shell->config.on_page_loaded(w->label);
  }
}

// A page whose web process died stays blank: load it again in a new one,
// unless it died just as quickly after the last reload (a page that kills its
// process each time would otherwise spin for ever).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<WindowEntry*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  constexpr gint64 kMinReloadGapUs = 10 * G_USEC_PER_SEC;
  gint64 now = g_get_monotonic_time();
  if (w->last_reload_us && now - w->last_reload_us < kMinReloadGapUs) {
    log::error(kWindowsLog, "the web process of the {} window {} again right after a reload; leaving it", w->label,
               why);
    return;
  }
  w->last_reload_us = now;
  log::warn(kWindowsLog, "the web process of the {} window {}; loading the page again", w->label, why);
  webkit_web_view_reload(view);
}

// Once mapped, the window is in the window manager's care: ask it again
// there. A show that closely follows a hide asks before the window manager
// has let the hidden window go, and its farewell wipes what the show asked.
gboolean on_all_workspaces_window_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_window_stick(GTK_WINDOW(window));
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<WindowEntry*>(data);
  w->shell->destroy_window(w);
}

}  // namespace

// ---- Impl ----

GtkShell::Impl::~Impl() {
  for (gulong id : scheme_handlers) g_signal_handler_disconnect(gtk_settings_get_default(), id);
  std::vector<GtkWidget*> toplevels;
  {
    std::lock_guard lock(windows_mu);
    for (auto& [label, w] : windows) toplevels.push_back(w->window);
  }
  for (GtkWidget* t : toplevels) gtk_widget_destroy(t);
  // The pending replies, the settings and the web context go with their owners.
}

WebKitWebView* GtkShell::Impl::any_opaque_view() {
  std::lock_guard lock(windows_mu);
  for (auto& [label, w] : windows) {
    if (!w->transparent) return w->view;
  }
  return nullptr;
}

Result<void, std::string> GtkShell::Impl::create_window(const WindowOptions& o) {
  if (find(o.label)) return Err(fmt::format("a window with the label \"{}\" already exists", o.label));

  auto entry = std::make_unique<WindowEntry>();
  WindowEntry* w = entry.get();
  w->shell = this;
  w->label = o.label;
  w->all_workspaces = o.all_workspaces.value_or(false);

  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = GTK_WIDGET(win);
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(std::lround(o.width)), static_cast<int>(std::lround(o.height)));
  if (o.resizable) gtk_window_set_resizable(win, *o.resizable);
  if (o.centered.value_or(false)) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (o.decorations) gtk_window_set_decorated(win, *o.decorations);
  if (o.always_on_top) gtk_window_set_keep_above(win, *o.always_on_top);
  if (o.focusable) gtk_window_set_accept_focus(win, *o.focusable);
  if (o.focused) gtk_window_set_focus_on_map(win, *o.focused);
  if (w->all_workspaces) {
    gtk_window_stick(win);
    g_signal_connect(win, "map-event", G_CALLBACK(on_all_workspaces_window_mapped), nullptr);
  }
  if (o.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(win, *o.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, *o.skip_taskbar);
  }
  // GTK 3 on X11 draws no shadow of its own around a window the window
  // manager frames or one without a frame, so `shadow` needs nothing here.
  bool transparent = o.transparent.value_or(false);
  if (transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
      gtk_widget_set_visual(w->window, rgba);
    }
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  // The page side: the bridge script carrying the labels and the message handler.
  w->content.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), kBridgeHandlerName, nullptr);
  g_signal_connect(w->content.get(), "script-message-with-reply-received::tavik", G_CALLBACK(on_script_message), w);
  std::string script = bridge_script(BridgeChannel::webkit, o.label, o.label);
  UserScriptRef user_script(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(w->content.get(), user_script.get());

  // The opaque views share the web process of one that is already open. A
  // transparent one, drawn another way, has its own.
  WebKitWebView* related = transparent ? nullptr : any_opaque_view();
  WebKitSettings* page_settings = transparent ? transparent_settings.get() : settings.get();
  GObject* view =
      related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                      w->content.get(), "settings", page_settings, nullptr))
              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                      w->content.get(), "settings", page_settings, nullptr));
  w->view = WEBKIT_WEB_VIEW(view);
  w->transparent = transparent;
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  } else {
    paint_page_background(w);
  }
  if (transparent) {
    bool accelerated = webkit_settings_get_hardware_acceleration_policy(page_settings) ==
                       WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    w->shape = std::make_unique<WindowShape>(w->window, GTK_WIDGET(w->view), accelerated);
    std::string signal = fmt::format("script-message-received::{}", kOutlineHandlerName);
    g_signal_connect(w->content.get(), signal.c_str(), G_CALLBACK(on_outline_message), w);
    webkit_user_content_manager_register_script_message_handler(w->content.get(), kOutlineHandlerName);
  }
  if (!o.focusable.value_or(true)) gtk_widget_set_can_focus(GTK_WIDGET(w->view), FALSE);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);

  {
    std::lock_guard lock(windows_mu);
    windows.emplace(o.label, std::move(entry));
  }

  std::string_view page = o.url;
  while (page.starts_with('/')) page.remove_prefix(1);
  std::string address = std::string(kAppOrigin) + "/" + std::string(page);
  webkit_web_view_load_uri(w->view, address.c_str());

  gtk_widget_show(GTK_WIDGET(w->view));
  if (o.visible.value_or(true)) {
    if (w->shape) w->shape->before_show(false);
    gtk_widget_show(w->window);
    if (o.focused.value_or(true)) {
      gtk_window_present(win);
      gtk_widget_grab_focus(GTK_WIDGET(w->view));
    }
  }
  return {};
}

void GtkShell::Impl::paint_page_background(WindowEntry* w) {
  Rgb c = dark_scheme() ? config.page_background.dark : config.page_background.light;
  GdkRGBA colour = opaque(c);
  webkit_web_view_set_background_color(w->view, &colour);
  std::string css = fmt::format("* {{ background-color: #{:02x}{:02x}{:02x}; }}", c.r, c.g, c.b);
  GObjectRef<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  // A provider of the window's own context reaches no widget inside it.
  GtkStyleContext* style = gtk_widget_get_style_context(w->window);
  if (auto* old = static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(w->window), "tavik-background"))) {
    gtk_style_context_remove_provider(style, old);
  }
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(w->window), "tavik-background", provider.release(), g_object_unref);
}

void GtkShell::Impl::repaint_page_backgrounds() {
  std::vector<WindowEntry*> opaque_windows;
  {
    std::lock_guard lock(windows_mu);
    for (auto& [label, w] : windows) {
      if (!w->transparent) opaque_windows.push_back(w.get());
    }
  }
  for (WindowEntry* w : opaque_windows) paint_page_background(w);
}

void GtkShell::Impl::destroy_window(WindowEntry* w) {
  listeners.clear_view(w->label);
  // The content manager may outlive the view; it must not call back into a gone entry.
  g_signal_handlers_disconnect_by_data(w->content.get(), w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  w->content.reset();
  w->shape.reset();
  std::string label = w->label;
  std::lock_guard lock(windows_mu);
  windows.erase(label);
}

void GtkShell::Impl::deliver(const std::string& event, const std::string& payload) {
  std::vector<std::pair<std::string, WebKitWebView*>> views;
  {
    std::lock_guard lock(windows_mu);
    for (auto& [label, w] : windows) views.emplace_back(label, w->view);
  }
  std::string event_text = valid_utf8(event);
  std::string payload_text = valid_utf8(payload);
  for (auto& [label, view] : views) {
    auto targets = listeners.targets(label, event);
    if (targets.empty()) continue;
    // A plain script: a function call with arguments builds an async function
    // and a promise in the page and carries its result back, which made each
    // "voice-level" (33 ms apart) cost half as much again.
    std::string script = deliver_event_script(event_text, payload_text, listeners_text(targets));
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

Reply::Sink GtkShell::Impl::reply_sink(uint64_t id) {
  std::weak_ptr<Impl> weak = shared_from_this();
  std::shared_ptr<MainQueue> q = queue;
  return [weak, q, id](Result<JsonValue, std::string> outcome) {
    q->post([weak, id, envelope = reply_envelope(outcome)] {
      if (auto self = weak.lock()) self->finish_reply(id, envelope);
    });
  };
}

void GtkShell::Impl::finish_reply(uint64_t id, const std::string& envelope) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  PendingReply p = std::move(it->second);
  pending.erase(it);
  GObjectRef<JSCValue> value(jsc_value_new_string(p.context.get(), envelope.c_str()));
  webkit_script_message_reply_return_value(p.reply.get(), value.get());
}

// ---- GtkShell ----

Result<std::unique_ptr<GtkShell>, std::string> GtkShell::create(ShellConfig config) {
  route_glib_log();
  if (!gtk_init_check(nullptr, nullptr)) return Err(std::string("cannot open the display"));
  let_windows_be_destroyed_elsewhere(gdk_display_get_default());
  auto impl = std::make_shared<Impl>();
  impl->config = std::move(config);
  impl->main_thread = std::this_thread::get_id();

  // Nothing of the pages is kept on disk, and the cache stays small.
  impl->context.reset(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(impl->context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(impl->context.get(), kAppScheme, impl->config.assets);
  if (impl->config.default_icon) set_default_window_icon(*impl->config.default_icon);

  // A change of the colour scheme reaches the open windows' backgrounds.
  for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
    impl->scheme_handlers.push_back(g_signal_connect_swapped(
        gtk_settings_get_default(), signal, G_CALLBACK(+[](GtkShell::Impl* self) { self->repaint_page_backgrounds(); }),
        impl.get()));
  }

  // The pages are small and mostly still: drawing them without accelerated
  // compositing took the three windows from about 205 MB to 127 MB (PSS of all
  // processes, scripts/measure-shell.sh). Not so a transparent page: drawn
  // that way, each redrawn part is laid over its old pixels instead of
  // replacing them, so what the page hides stays on screen and a half-clear
  // pixel (the pill's shadow beside the bird) turns black as it is redrawn.
  auto page_settings = [](WebKitHardwareAccelerationPolicy policy) {
    WebKitSettings* s = webkit_settings_new();
    g_object_set(s, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE, "hardware-acceleration-policy", policy, nullptr);
    return s;
  };
  impl->settings.reset(page_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER));
  // Accelerated, a page paints its layers with GL by default: with software
  // GL (Mesa's llvmpipe, no GPU) the pill following a voice took 50 % of a
  // core, painted on the CPU and only composited with GL 28 %
  // (benchmarks/pill_measure). Only an accelerated page reads it, the others
  // paint on the CPU anyway. WebKit hands this process's environment to each
  // web process it starts, all of them later than this; a value the user set
  // stays. Programs Tavik starts for the user do not get it.
  set_for_own_processes("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  impl->transparent_settings.reset(page_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS));
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::~GtkShell() = default;

void GtkShell::set_invoke_handler(InvokeHandler handler) { impl_->on_invoke = std::move(handler); }

void GtkShell::run(std::function<void()> on_start) {
  if (on_start) {
    auto* start = new std::function<void()>(std::move(on_start));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        start, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  gtk_main();
}

bool GtkShell::window_exists(std::string_view label) { return impl_->find(label) != nullptr; }

Result<void, std::string> GtkShell::create_window(const WindowOptions& options) {
  return impl_->call_on_main<Result<void, std::string>>([options](Impl& s) { return s.create_window(options); },
                                                        Err(std::string("the application has ended")));
}

Result<void, std::string> GtkShell::restore_window(std::string_view label) {
  return impl_->on_window(label, [](WindowEntry& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

Result<void, std::string> GtkShell::show(std::string_view label) {
  return impl_->on_window(label, [](WindowEntry& w) {
    // Hiding a window ends the window manager's care of it, and GTK then
    // forgets that it was on every workspace (openbox showed it again on the
    // current one only): ask for all of them at each show.
    if (w.all_workspaces) gtk_window_stick(GTK_WINDOW(w.window));
    if (w.shape) w.shape->before_show(gtk_widget_get_visible(w.window));
    gtk_widget_show(w.window);
  });
}

Result<void, std::string> GtkShell::focus(std::string_view label) {
  return impl_->on_window(label, [](WindowEntry& w) {
    gtk_window_present(GTK_WINDOW(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

Result<void, std::string> GtkShell::hide(std::string_view label) {
  return impl_->on_window(label, [](WindowEntry& w) {
    if (w.shape && gtk_widget_get_visible(w.window)) {
      w.shape->hide([window = w.window] { gtk_widget_hide(window); });
    } else {
      gtk_widget_hide(w.window);
    }
  });
}

Result<void, std::string> GtkShell::close(std::string_view label) {
  return impl_->on_window(label, [](WindowEntry& w) { gtk_widget_destroy(w.window); });
}

Result<void, std::string> GtkShell::set_position(std::string_view label, int32_t x, int32_t y) {
  return impl_->on_window(label, [x, y](WindowEntry& w) {
    // GTK places windows in logical pixels.
    double scale = gtk_widget_get_scale_factor(w.window);
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::floor(x / scale)),
                    static_cast<int>(std::floor(y / scale)));
  });
}

Result<void, std::string> GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return impl_->on_window(label, [ignore](WindowEntry& w) {
    if (ignore) {
      // An empty input shape: clicks and pointer motion reach the windows beneath.
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(w.window, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
  });
}

std::optional<MonitorGeometry> GtkShell::primary_monitor() {
  return impl_->call_on_main<std::optional<MonitorGeometry>>(
      [](Impl&) -> std::optional<MonitorGeometry> {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor) return std::nullopt;
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        int s = gdk_monitor_get_scale_factor(monitor);
        return MonitorGeometry{g.x * s, g.y * s, static_cast<uint32_t>(g.width * s),
                               static_cast<uint32_t>(g.height * s), static_cast<double>(s)};
      },
      std::nullopt);
}

void GtkShell::emit(std::string_view event, const JsonValue& payload) {
  std::weak_ptr<Impl> weak = impl_;
  impl_->queue->post([weak, event = std::string(event), text = to_json(payload)] {
    if (auto self = weak.lock()) self->deliver(event, text);
  });
}

uint64_t GtkShell::listen(std::string_view webview, std::string_view event, uint64_t handler) {
  return impl_->listeners.add(webview, event, handler);
}

void GtkShell::unlisten(std::string_view webview, std::string_view event, uint64_t event_id) {
  impl_->listeners.remove(webview, event, event_id);
}

void GtkShell::run_on_main_thread(std::function<void()> task) { impl_->queue->post(std::move(task)); }

void GtkShell::exit(int code) { end_process(code); }

}  // namespace tavik::platform
