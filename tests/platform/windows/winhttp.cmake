tavik_test(NAME platform_windows_winhttp_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/winhttp_transport_itest.cpp ${CMAKE_CURRENT_LIST_DIR}/web_address_itest.cpp ${CMAKE_CURRENT_LIST_DIR}/../web_address_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unix_http_server.cpp ${CMAKE_CURRENT_LIST_DIR}/unix_program.cpp
    ${CMAKE_CURRENT_LIST_DIR}/env_proxy_itest.cpp
  LIBS tavik_platform_curl tavik_test_support crypt32
  LABELS wine)
