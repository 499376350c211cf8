# The shared Unicode tables (the Windows build's classes) against GLib's.
tavik_test(NAME platform_linux_unicode_table_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unicode_table_itest.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/unicode_table.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/unicode_table_data.cpp
  LIBS tavik_platform_char_class tavik_test_support)
