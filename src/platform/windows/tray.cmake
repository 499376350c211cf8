# The tray icon: Shell_NotifyIconW with its popup menu.
tavik_library(NAME tavik_platform_tray
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notify_icon_tray.cpp
  PUBLIC_LIBS tavik_core tavik_platform_wide user32 gdi32 shell32)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_tray)
