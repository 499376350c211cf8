# The system's facilities: system.cpp builds the ones of platform/system.h
# (the one file that names the Linux implementations), and linking this gives
# every free function of the platform interfaces as well.
tavik_library(NAME tavik_platform_system
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/system.cpp
  PUBLIC_LIBS tavik_core tavik_platform tavik_platform_threads tavik_platform_gtk tavik_platform_x11_keyboard
    tavik_platform_xtest tavik_platform_pulse tavik_platform_curl tavik_platform_desktop tavik_platform_tray
    tavik_platform_char_class tavik_platform_setup_files)
