# The page side of the bridge and its wire format: the same for every web
# view, so every platform folder includes this file for the one library.
if(NOT TARGET tavik_platform_page_bridge)
  tavik_library(NAME tavik_platform_page_bridge
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/bridge_script.cpp
      ${CMAKE_CURRENT_LIST_DIR}/bridge_message.cpp
      ${CMAKE_CURRENT_LIST_DIR}/page_outline.cpp
    PUBLIC_LIBS tavik_core)
endif()
