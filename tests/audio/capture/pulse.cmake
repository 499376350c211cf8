# Capture through the real PortAudio layer from a private PulseAudio. The
# test stands in for some PortAudio functions to watch every call.
pkg_check_modules(TAVIK_PORTAUDIO_TEST REQUIRED IMPORTED_TARGET portaudio-2.0)
tavik_test(NAME audio_capture_pulse_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pulse_itest.cpp
  LIBS tavik_audio_capture tavik_platform_system tavik_test_support PkgConfig::TAVIK_PORTAUDIO_TEST
  LABELS audio)
