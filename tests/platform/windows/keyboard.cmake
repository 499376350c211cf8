# The keyboard hook and the key sender under Wine: keys pressed on the X
# server and sent with SendInput, text typed into an EDIT control.
tavik_test(NAME platform_windows_keyboard
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyboard_itest.cpp ${CMAKE_CURRENT_LIST_DIR}/unix_program.cpp
  LIBS tavik_platform_windows_keyboard user32
  LABELS wine
  RESOURCE_LOCK x_input)
