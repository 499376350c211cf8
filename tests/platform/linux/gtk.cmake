# Tests of the GTK shell under a private X display and session bus, and of
# the GIO link opener.
pkg_check_modules(TAVIK_TEST_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 xext xtst)
set(shell_fixture ${CMAKE_CURRENT_LIST_DIR}/shell_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/toolkit_leaks.cpp)
tavik_test(NAME platform_linux_gtk_bridge_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtk_bridge_itest.cpp ${shell_fixture}
  LIBS tavik_platform_gtk tavik_commands tavik_lib tavik_test_support PkgConfig::TAVIK_TEST_WEBKIT
  LABELS display)
tavik_test(NAME platform_linux_gtk_windows_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtk_windows_itest.cpp ${shell_fixture}
  LIBS tavik_platform_gtk tavik_commands tavik_windows tavik_lib tavik_test_support PkgConfig::TAVIK_TEST_WEBKIT
  LABELS display)
tavik_test(NAME platform_linux_link_opener_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_opener_itest.cpp
  LIBS tavik_platform_gtk tavik_test_support)
tavik_test(NAME platform_linux_gtk_other_clients_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtk_other_clients_itest.cpp ${shell_fixture}
  LIBS tavik_platform_gtk tavik_commands tavik_windows tavik_lib tavik_test_support tavik_test_x11
       PkgConfig::TAVIK_TEST_WEBKIT
  LABELS display)
tavik_test(NAME platform_linux_glib_log_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/glib_log_itest.cpp
  LIBS tavik_platform_gtk tavik_test_support PkgConfig::TAVIK_TEST_WEBKIT)
