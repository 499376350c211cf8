// GTK, GLib, fontconfig and WebKit keep process-long allocations that they
// never free; the leak checker is told to leave those alone in the tests that
// run the toolkit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libatk\n"
         "leak:libX11.so\n"
         "leak:libepoxy.so\n"
         "leak:libdbusmenu\n"
         "leak:libgdk_pixbuf\n";
}
