# Start at login, the link opener, the single-instance guard, the
# executable's resources and the default window icon read back from them.
if(TARGET tavik_lib)
  set(window_icon_lib tavik_lib)
else()
  # While the application library does not build for Windows yet: its icon
  # files alone.
  tavik_library(NAME tavik_test_window_icon
    SOURCES ${PROJECT_SOURCE_DIR}/src/lib/context/default_window_icon_windows.cpp
      ${PROJECT_SOURCE_DIR}/src/lib/context/icon_pixels.cpp
    PUBLIC_LIBS tavik_core tavik_platform_wide gdi32 user32)
  set(window_icon_lib tavik_test_window_icon)
endif()
tavik_test(NAME platform_windows_desktop_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_itest.cpp
  LIBS tavik_platform_desktop ${window_icon_lib} tavik_windows_resources version
  LABELS wine)
