# Typing through XTest on an X display.
pkg_check_modules(TAVIK_XTEST REQUIRED IMPORTED_TARGET x11 x11-xcb xcb xcb-xtest xcb-res)
tavik_library(NAME tavik_platform_xtest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xtest_key_sender.cpp ${CMAKE_CURRENT_LIST_DIR}/spare_keycodes.cpp
          ${CMAKE_CURRENT_LIST_DIR}/keysyms.cpp ${CMAKE_CURRENT_LIST_DIR}/borrowed_keycodes.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hold_stop_signals.cpp ${CMAKE_CURRENT_LIST_DIR}/focused_client.cpp
          ${CMAKE_CURRENT_LIST_DIR}/process_idle.cpp
  PUBLIC_LIBS tavik_core tavik_platform tavik_platform_threads
  PRIVATE_LIBS PkgConfig::TAVIK_XTEST)
