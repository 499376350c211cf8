# The keyboard hook's event source on X11: XInput2 raw key events over XCB.
pkg_check_modules(TAVIK_XCB_INPUT REQUIRED IMPORTED_TARGET xcb xcb-xinput)
tavik_library(NAME tavik_platform_x11_keyboard
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_keyboard_source.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_keycodes.cpp
  PUBLIC_LIBS tavik_core
  PRIVATE_LIBS PkgConfig::TAVIK_XCB_INPUT)
