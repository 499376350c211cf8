// A window with one focused multi-line text entry, for tests that type into
// a real application. Reports go to the descriptor given with --report-fd,
// one line each:
//   "ready"                    once the entry has the keyboard focus
//   "text <escaped text>"      on SIGUSR1 (backslash and line feed escaped)
//   "cleared"                  on SIGUSR2, after emptying the entry
//   "changed <ns> <chars>"     with --report-changes, on every change: the
//                              CLOCK_MONOTONIC time and the character count
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int report_fd = 1;
bool report_changes = false;
bool ready_sent = false;
GtkTextBuffer* buffer = nullptr;

void report(const std::string& line) {
  std::string out = line + "\n";
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = write(report_fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string buffer_text() {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string out;
  for (const char* c = text; *c; ++c) {
    if (*c == '\\')
      out += "\\\\";
    else if (*c == '\n')
      out += "\\n";
    else
      out += *c;
  }
  g_free(text);
  return out;
}

gboolean on_text_request(gpointer) {
  report("text " + buffer_text());
  return G_SOURCE_CONTINUE;
}

gboolean on_clear_request(gpointer) {
  gtk_text_buffer_set_text(buffer, "", 0);
  report("cleared");
  return G_SOURCE_CONTINUE;
}

void on_changed(GtkTextBuffer*, gpointer) {
  if (!report_changes) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  long long ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  report("changed " + std::to_string(ns) + " " + std::to_string(gtk_text_buffer_get_char_count(buffer)));
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  if (!ready_sent) {
    ready_sent = true;
    report("ready");
  }
  return FALSE;
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer) {
  // No window manager under Xvfb: take the focus ourselves.
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--report-fd") == 0 && i + 1 < argc)
      report_fd = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--report-changes") == 0)
      report_changes = true;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tavik test entry");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 400);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* view = gtk_text_view_new();
  buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_container_add(GTK_CONTAINER(window), view);

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), nullptr);
  g_unix_signal_add(SIGUSR1, on_text_request, nullptr);
  g_unix_signal_add(SIGUSR2, on_clear_request, nullptr);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
