# The notification-area icon and its menu: needs the X server, and its menu
# takes the keyboard.
tavik_test(NAME platform_windows_tray_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_itest.cpp
  LIBS tavik_platform_tray
  LABELS wine
  RESOURCE_LOCK x_input)
