# The HTTP transport over WinHTTP and the web-address parser (IdnToAscii for
# non-ASCII host names), under the name the areas link on every platform.
tavik_library(NAME tavik_platform_curl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/winhttp_transport.cpp ${CMAKE_CURRENT_LIST_DIR}/url_parts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_address.cpp ${CMAKE_CURRENT_LIST_DIR}/env_proxy.cpp
  PUBLIC_LIBS tavik_core tavik_platform_windows_text
  PRIVATE_LIBS winhttp)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_curl)
