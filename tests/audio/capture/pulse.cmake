# Capture through the real audio layer from a private PulseAudio.
tavik_test(NAME audio_capture_pulse_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pulse_itest.cpp
  LIBS tavik_audio_capture tavik_platform_system tavik_test_support
  LABELS audio)
