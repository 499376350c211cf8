# The application shell: Win32 windows hosting WebView2, the main thread's
# loop, and the system's end requests reaching the program's stop.
include(${PROJECT_SOURCE_DIR}/src/platform/page_bridge/page_bridge.cmake)
tavik_library(NAME tavik_platform_win32_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/win32_shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_styles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/default_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_stop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_runtime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_host.cpp
  PUBLIC_LIBS tavik_core tavik_platform_page_bridge tavik_platform_windows_text
  PRIVATE_LIBS user32 gdi32 ole32 shcore shlwapi shell32 advapi32 uuid)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_win32_shell)

# For test builds only: a plain window in place of the web view. Never linked
# into the program.
tavik_library(NAME tavik_platform_stand_in_web_view
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stand_in_web_view.cpp
  PUBLIC_LIBS tavik_platform_win32_shell
  PRIVATE_LIBS user32)
