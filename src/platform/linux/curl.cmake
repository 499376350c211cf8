# The HTTP transport over libcurl.
find_package(CURL REQUIRED)
tavik_library(NAME tavik_platform_curl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/curl_transport.cpp
  PUBLIC_LIBS tavik_core
  PRIVATE_LIBS CURL::libcurl)
