# The application shell over GTK 3 and WebKitGTK 4.1, and the link opener
# over GIO.
pkg_check_modules(TAVIK_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 x11-xcb xcb)
tavik_library(NAME tavik_platform_gtk
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gtk_shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheme_handler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/glib_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/destroyed_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_shape.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gio_link_opener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stop_signals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/png_image.cpp
  PUBLIC_LIBS tavik_core tavik_platform tavik_platform_page_bridge
  PRIVATE_LIBS PkgConfig::TAVIK_WEBKIT)
