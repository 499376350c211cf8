# The HTTP transport and the web-address parser over libcurl.
find_package(CURL REQUIRED)
pkg_check_modules(TAVIK_CURL_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
tavik_library(NAME tavik_platform_curl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/curl_transport.cpp ${CMAKE_CURRENT_LIST_DIR}/curl_url.cpp
  PUBLIC_LIBS tavik_core
  PRIVATE_LIBS CURL::libcurl PkgConfig::TAVIK_CURL_GLIB)
