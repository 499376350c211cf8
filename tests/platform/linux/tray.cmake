tavik_test(NAME platform_linux_appindicator_tray_itest SOURCES ${CMAKE_CURRENT_LIST_DIR}/appindicator_tray_itest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/indicator_bus_hold.cpp ${CMAKE_CURRENT_LIST_DIR}/toolkit_leaks.cpp
  LIBS tavik_platform_tray tavik_windows tavik_test_support PkgConfig::APPINDICATOR PkgConfig::TAVIK_X11_TEST_CLIENT
  ${CMAKE_DL_LIBS} LABELS display)
