# Every command from a real page in the GTK shell, against the local test server.
pkg_check_modules(TAVIK_COMMANDS_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
tavik_test(NAME commands_page_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands_page_itest.cpp
  LIBS tavik_test_shell_fixture tavik_platform_desktop
    PkgConfig::TAVIK_COMMANDS_WEBKIT
  LABELS display)
target_compile_definitions(commands_page_itest PRIVATE
  TAVIK_TEST_SERVER="${PROJECT_SOURCE_DIR}/tests/e2e/tavik_test_server.py")
