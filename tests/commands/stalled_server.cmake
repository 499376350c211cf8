# The account commands against a loopback server that stalls, over the real
# HTTP transport (the loopback server is built on Unix sockets).
tavik_test(NAME commands_stalled_server_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stalled_server_itest.cpp
  LIBS tavik_commands tavik_platform_curl tavik_test_support)
