# Thread names (thread descriptions), precise sleeps (a high-resolution
# waitable timer, else the system timer raised to 1 ms while typing), the
# one-job-at-a-time owner thread shared with Linux, threads with a chosen
# stack size.
tavik_library(NAME tavik_platform_threads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/thread_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/precise_sleep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_stack.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/shared/serial_thread.cpp
  PUBLIC_LIBS tavik_core tavik_platform Threads::Threads
  PRIVATE_LIBS winmm)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_threads)
