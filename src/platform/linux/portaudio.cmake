# The audio input layer on PortAudio (over ALSA, which reaches PulseAudio
# through libasound2-plugins).
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
tavik_library(NAME tavik_platform_portaudio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/portaudio_input.cpp
  PUBLIC_LIBS tavik_core tavik_platform_threads
  PRIVATE_LIBS PkgConfig::PORTAUDIO PkgConfig::ALSA PkgConfig::JACK)
