# The XTest typist: its keycode pool on its own, and typing into a real
# window under a private X display.
pkg_check_modules(TAVIK_XTEST_TEST REQUIRED IMPORTED_TARGET x11 xtst xcb)
tavik_test(NAME platform_linux_spare_keycodes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spare_keycodes_itest.cpp
  LIBS tavik_platform_xtest)
# Whether a client's process is idle: its thread and its sockets.
tavik_test(NAME platform_linux_process_idle
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_idle_itest.cpp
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
# The typist against real applications (xterm, urxvt, Chromium, Firefox ESR,
# Qt 5, Qt 6, GTK 4, Tk); their packages are in scripts/packages/typing-tests.txt.
tavik_test(NAME platform_linux_typing_apps
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/typing_apps_itest.cpp
  LIBS tavik_platform_xtest tavik_engine tavik_test_support tavik_test_x11
  LABELS display typing_apps)
# A typist of its own process, for a test that stops and continues it.
add_executable(tavik_test_type_text ${CMAKE_CURRENT_LIST_DIR}/type_text_main.cpp)
target_include_directories(tavik_test_type_text PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tavik_test_type_text PRIVATE tavik_platform_xtest tavik_engine)
tavik_test(NAME platform_linux_typing_stops
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/typing_stops_itest.cpp
  LIBS tavik_test_support PkgConfig::TAVIK_XTEST_TEST
  LABELS display)
target_compile_definitions(platform_linux_typing_stops PRIVATE TAVIK_TYPE_TEXT="$<TARGET_FILE:tavik_test_type_text>")
add_dependencies(platform_linux_typing_stops tavik_test_type_text)
