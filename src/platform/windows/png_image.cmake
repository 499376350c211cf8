# Decoding PNG images through the Windows Imaging Component.
tavik_library(NAME tavik_platform_png
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_image.cpp
  PUBLIC_LIBS tavik_core
  PRIVATE_LIBS tavik_platform_windows_text windowscodecs ole32 uuid)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_png)
