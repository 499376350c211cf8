# Unicode character classes from GLib's tables.
pkg_check_modules(TAVIK_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
tavik_library(NAME tavik_platform_char_class
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/glib_char_class.cpp
  PUBLIC_LIBS tavik_core
  PRIVATE_LIBS PkgConfig::TAVIK_GLIB)
