pkg_check_modules(TAVIK_TEST_GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
tavik_test(NAME platform_linux_single_instance_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/single_instance_itest.cpp
  LIBS tavik_platform_desktop tavik_test_support)
tavik_test(NAME platform_linux_autostart_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autostart_itest.cpp
  LIBS tavik_platform_desktop tavik_test_support PkgConfig::TAVIK_TEST_GLIB)
tavik_test(NAME platform_linux_thread_stack_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_stack_itest.cpp
  LIBS tavik_platform_desktop tavik_test_support)
