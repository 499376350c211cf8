# The keyboard: a WH_KEYBOARD_LL hook for the push-to-talk key and SendInput
# for typing and the masking key.
tavik_library(NAME tavik_platform_windows_keyboard
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/low_level_keyboard_source.cpp ${CMAKE_CURRENT_LIST_DIR}/send_input_key_sender.cpp
  PUBLIC_LIBS tavik_core tavik_platform_windows_text
  PRIVATE_LIBS user32)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_windows_keyboard)
