# What the executables' entry point does before start-up (arguments, where
# standard error goes, a message box for stops nobody would see); linked by
# the executables only.
tavik_library(NAME tavik_platform_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_entry.cpp
  PUBLIC_LIBS tavik_core tavik_platform tavik_platform_windows_text shell32 user32)
