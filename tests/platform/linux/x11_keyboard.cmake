# The X11 keyboard source: its keycode table, and the hook on a private Xvfb.
tavik_test(NAME platform_linux_x11_keycodes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_keycodes_itest.cpp
  LIBS tavik_platform_x11_keyboard tavik_engine)

tavik_test(NAME platform_linux_x11_keyboard_source
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_keyboard_source_itest.cpp
  LIBS tavik_platform_x11_keyboard tavik_engine tavik_test_support tavik_test_x11
  LABELS display)
