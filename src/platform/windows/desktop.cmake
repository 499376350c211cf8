# Desktop facilities that need no window: UTF-16 and system error texts at
# the API edge, start at login (the Run key), the link opener
# (ShellExecuteW) and the single-instance guard (a named mutex and pipe).
add_library(tavik_platform_wide INTERFACE)
target_link_libraries(tavik_platform_wide INTERFACE tavik_platform_windows_text)
tavik_library(NAME tavik_platform_desktop
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/run_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_link_opener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/named_instance.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/launch_request_format.cpp
  PUBLIC_LIBS tavik_core tavik_platform_wide advapi32 shell32 ole32 user32)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_desktop)
