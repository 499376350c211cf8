# Unicode character classes from the shared tables (made from GLib's data).
tavik_library(NAME tavik_platform_char_class
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/char_class.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/unicode_table.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/unicode_table_data.cpp
  PUBLIC_LIBS tavik_core)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_char_class)
