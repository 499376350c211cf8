# The plain file and path calls (no window in them): the known folder,
# reading and atomically replacing files, and the UTF-8/UTF-16 and error-text
# helpers the other facilities share.
tavik_library(NAME tavik_platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/paths.cpp ${CMAKE_CURRENT_LIST_DIR}/files.cpp ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  PUBLIC_LIBS tavik_core tavik_platform_windows_text
  PRIVATE_LIBS shell32 ole32)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform)
