# Thread naming.
tavik_library(NAME tavik_platform_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_name.cpp
  PUBLIC_LIBS Threads::Threads)
