pkg_check_modules(TAVIK_TRAY_TEST REQUIRED IMPORTED_TARGET xcb gio-2.0 gtk+-3.0)
add_library(tavik_tray_icon_count STATIC ${CMAKE_CURRENT_LIST_DIR}/tray_icon_count.cpp)
target_include_directories(tavik_tray_icon_count PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavik_tray_icon_count PUBLIC PkgConfig::TAVIK_TRAY_TEST)
tavik_test(NAME platform_linux_desktop_tray_itest SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_tray_itest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_leaks.cpp
  LIBS tavik_platform_tray tavik_windows tavik_test_support tavik_tray_icon_count PkgConfig::TAVIK_TRAY_TEST
  PkgConfig::TAVIK_X11_TEST_CLIENT ${CMAKE_DL_LIBS} LABELS display)
# Real tray hosts (scripts/packages/tray-tests.txt), each in each arrangement.
tavik_test(NAME platform_linux_tray_hosts_itest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_hosts_itest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_leaks.cpp
  LIBS tavik_platform_tray tavik_windows tavik_test_support tavik_tray_icon_count PkgConfig::TAVIK_TRAY_TEST
  PkgConfig::TAVIK_X11_TEST_CLIENT LABELS display)
add_executable(tavik_tray_icon_count_tool ${CMAKE_CURRENT_LIST_DIR}/tray_icon_count_tool.cpp)
target_link_libraries(tavik_tray_icon_count_tool PRIVATE tavik_tray_icon_count)
