# Thread naming, and the one-job-at-a-time owner thread.
tavik_library(NAME tavik_platform_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_name.cpp ${CMAKE_CURRENT_LIST_DIR}/serial_thread.cpp
  PUBLIC_LIBS tavik_core Threads::Threads)
