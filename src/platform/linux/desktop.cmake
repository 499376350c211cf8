# Desktop facilities that need no toolkit: the single-instance guard (a Unix
# socket under the runtime directory), start at login (an XDG autostart
# entry) and threads with a chosen stack size.
tavik_library(NAME tavik_platform_desktop
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/launch_request_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xdg_autostart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_stack.cpp
  PUBLIC_LIBS tavik_platform tavik_platform_threads tavik_core)
