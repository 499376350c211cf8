# The XTest typist: its keycode pool on its own, and typing into a real
# window under a private X display.
pkg_check_modules(TAVIK_XTEST_TEST REQUIRED IMPORTED_TARGET x11 xtst)
tavik_test(NAME platform_linux_spare_keycodes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spare_keycodes_itest.cpp
  LIBS tavik_platform_xtest)
tavik_test(NAME platform_linux_xtest_typing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xtest_typing_itest.cpp
  LIBS tavik_platform_xtest tavik_engine tavik_test_support PkgConfig::TAVIK_XTEST_TEST
  LABELS display)
tavik_test(NAME platform_linux_borrowed_keycodes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/borrowed_keycodes_itest.cpp
  LIBS tavik_platform_xtest tavik_test_support PkgConfig::TAVIK_XTEST_TEST
  LABELS display)
tavik_test(NAME platform_linux_keycode_exit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keycode_exit_itest.cpp
  LIBS tavik_platform_xtest tavik_test_support PkgConfig::TAVIK_XTEST_TEST
  LABELS display)
