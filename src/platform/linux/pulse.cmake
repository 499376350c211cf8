# The audio input layer straight on libpulse (the sound server's own client
# library), with its threaded main loop.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
tavik_library(NAME tavik_platform_pulse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pulse_input.cpp
  PUBLIC_LIBS tavik_core
  PRIVATE_LIBS PkgConfig::PULSE)
