// A bare WebKitGTK page beside the real program in the soak and the pill's
// measurements: a web view set up as the program's shell sets up its
// indicator (ephemeral context, small cache, a transparent window of the
// indicator's size, accelerated compositing unless "unaccelerated" is given)
// showing the pill as the indicator draws it while listening (its box,
// shadows and hairline, the listening bird in a layer of its own, the status
// line) at the indicator's place, whose beak's two halves turn once per
// display frame while it "listens", following a level handed to it every
// 33 ms. SIGUSR1 shows the window and starts the levels and the frame loop,
// SIGUSR2 stops them and hides the window, as the indicator is shown and
// hidden; "ready" goes to descriptor 3 once the page has loaded.
//   tavik_test_bare_page inherited [unaccelerated]   the turn is a custom
//                         property of the drawing's span, read by the halves
//   tavik_test_bare_page own [unaccelerated]         the turn is written on
//                                                    each half
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The pill's rules of the page's style sheet that draw it while listening,
// and the listening bird's markup as ui/src/bird-poses.js writes it.
constexpr const char* kPage = R"page(<!doctype html><html><head><style>
html, body { margin: 0; background: transparent; overflow: hidden; }
body { display: flex; justify-content: center; align-items: flex-end; height: 100vh; box-sizing: border-box;
  padding: 0 16px 24px; }
.pill { display: inline-flex; align-items: center; gap: 10px; padding: 4px 20px 4px 6px;
  min-height: 48px; border-radius: 999px; background: #17120d; color: #eef6f8; font: 600 15px/1.3 sans-serif;
  box-shadow: 0 6px 18px #00000047, 0 1px 2px #0003; outline: 1px solid #eef6f824; outline-offset: -1px; }
.pill-bird { display: block; flex: none; width: 40px; height: 40px; will-change: transform; }
.pill-bird svg { display: block; width: 100%; height: 100%; overflow: visible; }
.beak-upper { transform: rotate(calc(var(--open, 0) * -9deg)); }
.beak-lower { transform: rotate(calc(var(--open, 0) * 26deg)); }
</style></head><body><div class="pill"><span class="pill-bird"><svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">
<g transform="translate(-1.42 1.78) scale(0.32)">
<g class="bird">
<path class="tail" fill="#FF7A2F" d="M40 62Q22 71 6 84L12 88 10 94Q24 91 36 86Z"/>
<path class="body" fill="#FF7A2F" d="M79.27 23.27C62 34 42 52 26 72C34 88 50 96 66 96C84 96 95 84 95 70C95 62 96.6 57 98.16 52.91A18 18 0 1 0 79.27 23.27Z"/>
<g class="head" transform="rotate(-20 92 36)">
<circle class="eye" fill="#17120D" cx="97.5" cy="30.5" r="3.8"/>
<g class="beak" transform="translate(108.25 38.87)">
<path class="beak-upper" transform="rotate(0.00)" fill="#5CBDF0" d="M-4 .5C-4-3-1-6.5 4-6.5C10-6.5 16-4 21 0Z"/>
<path class="beak-lower" transform="rotate(0.00)" fill="#5CBDF0" d="M-4-.5L19.74 .2C15 2.6 8 5.3 0 5.3C-3 5.3-4 3-4-.5Z"/>
</g>
</g>
</g>
</g>
</svg></span>
<span>Listening…</span></div><script>
const span = document.querySelector(".pill-bird");
const halves = [...document.querySelectorAll(".beak-upper, .beak-lower")];
const targets = OWN ? halves : [span];
let frame = 0, shown = 0, target = 0;
const step = () => {
  shown += (target - shown) * 0.4;
  const open = shown.toFixed(3);
  for (const t of targets) t.style.setProperty("--open", open);
  frame = requestAnimationFrame(step);
};
window.level = (v) => { target = v; };
window.listen = (on) => {
  if (on && !frame) frame = requestAnimationFrame(step);
  if (!on && frame) { cancelAnimationFrame(frame); frame = 0; }
};
</script></body></html>)page";

void run_script(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// While it listens, a level every 33 ms, handed to the page as the program
// hands its "voice-level" events: a script of its own each time.
guint level_timer = 0;
int level_tick = 0;

gboolean send_level(gpointer v) {
  char script[64];
  std::snprintf(script, sizeof script, "level(%.3f)", 0.5 + 0.5 * std::sin(++level_tick / 4.0));
  run_script(WEBKIT_WEB_VIEW(v), script);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool own = argc > 1 && std::strcmp(argv[1], "own") == 0;
  const bool accelerated = argc < 3 || std::strcmp(argv[2], "unaccelerated") != 0;
  if (argc < 2 || (!own && std::strcmp(argv[1], "inherited") != 0)) {
    std::fprintf(stderr, "usage: %s inherited|own [unaccelerated]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "hardware-acceleration-policy",
               accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
               nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare page");
  // The indicator window's size, the pill at its place in it: what the
  // window shows costs by its area.
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 96);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, rgba);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     static const char ready[] = "ready\n";
                     if (write(3, ready, sizeof ready - 1) < 0) std::perror("ready");
                   }),
                   nullptr);
  g_unix_signal_add(
      SIGUSR1,
      +[](gpointer v) -> gboolean {
        gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(v)));
        run_script(WEBKIT_WEB_VIEW(v), "listen(true)");
        if (!level_timer) level_timer = g_timeout_add(33, send_level, v);
        return G_SOURCE_CONTINUE;
      },
      view);
  g_unix_signal_add(
      SIGUSR2,
      +[](gpointer v) -> gboolean {
        if (level_timer) g_source_remove(level_timer);
        level_timer = 0;
        run_script(WEBKIT_WEB_VIEW(v), "listen(false)");
        gtk_widget_hide(gtk_widget_get_toplevel(GTK_WIDGET(v)));
        return G_SOURCE_CONTINUE;
      },
      view);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  std::string page = kPage;
  page.replace(page.find("OWN ?"), 3, own ? "true" : "false");
  webkit_web_view_load_html(view, page.c_str(), "about:blank");
  gtk_widget_show(GTK_WIDGET(view));  // the window shows while it listens
  gtk_main();
  g_object_unref(settings);
  g_object_unref(context);
  return 0;
}
