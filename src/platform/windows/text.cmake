# What every facility shares: UTF-8/UTF-16 conversion at the API's edge and
# the text of a Win32 error code.
tavik_library(NAME tavik_platform_windows_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wide_text.cpp ${CMAKE_CURRENT_LIST_DIR}/windows_error.cpp
  PUBLIC_LIBS tavik_core)
