tavik_test(NAME platform_linux_curl_transport_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/curl_transport_itest.cpp
  LIBS tavik_platform_curl tavik_test_support)
tavik_test(NAME platform_linux_web_address_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../web_address_table.cpp
  LIBS tavik_platform_curl)
