# Tests of the GTK shell under a private X display and session bus, and of
# the GIO link opener.
pkg_check_modules(TAVIK_TEST_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 xext xtst)
# The fixture of every test that runs the shell (here, tests/ui and
# tests/commands), built once.
add_library(tavik_test_shell_fixture OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/shell_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/toolkit_leaks.cpp)
target_include_directories(tavik_test_shell_fixture PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(tavik_test_shell_fixture PRIVATE TAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(tavik_test_shell_fixture PUBLIC tavik_platform_gtk tavik_commands tavik_lib tavik_test_support
  PkgConfig::TAVIK_TEST_WEBKIT GTest::gtest)
tavik_test_code(tavik_test_shell_fixture)
tavik_test(NAME platform_linux_gtk_bridge_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtk_bridge_itest.cpp
  LIBS tavik_test_shell_fixture PkgConfig::TAVIK_TEST_WEBKIT
  LABELS display)
tavik_test(NAME platform_linux_gtk_windows_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtk_windows_itest.cpp
  LIBS tavik_test_shell_fixture tavik_windows PkgConfig::TAVIK_TEST_WEBKIT
  LABELS display)
tavik_test(NAME platform_linux_link_opener_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_opener_itest.cpp
  LIBS tavik_platform_gtk tavik_test_support)
tavik_test(NAME platform_linux_gtk_other_clients_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtk_other_clients_itest.cpp
  LIBS tavik_test_shell_fixture tavik_windows tavik_test_x11 PkgConfig::TAVIK_TEST_WEBKIT
  LABELS display)
tavik_test(NAME platform_linux_glib_log_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/glib_log_itest.cpp
  LIBS tavik_platform_gtk tavik_test_support PkgConfig::TAVIK_TEST_WEBKIT)
