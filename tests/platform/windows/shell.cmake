# The Win32 shell with the stand-in web view (windows on the Wine desktop),
# and the WebView2 path that finds no runtime.
tavik_test(NAME platform_windows_shell_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_shell_test.cpp
  LIBS tavik_platform_stand_in_web_view tavik_test_support user32 gdi32
  LABELS wine
  RESOURCE_LOCK x_input)
