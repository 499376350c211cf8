# Thread naming, precise sleeps, and the one-job-at-a-time owner thread.
tavik_library(NAME tavik_platform_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_name.cpp ${CMAKE_CURRENT_LIST_DIR}/precise_sleep.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/serial_thread.cpp
  PUBLIC_LIBS tavik_core Threads::Threads)
