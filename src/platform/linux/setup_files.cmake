# The file and process operations of the keyboard-access setup run.
tavik_library(NAME tavik_platform_setup_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_files.cpp
  PUBLIC_LIBS tavik_core tavik_platform)
